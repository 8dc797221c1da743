// A single-page application: everything renders in the window, nothing on a server or at build time.
export const ssr = false;
export const prerender = false;
