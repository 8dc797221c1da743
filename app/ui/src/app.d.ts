// See https://svelte.dev/docs/kit/types#app.d.ts
declare global {
  namespace App {}
  /** The build's cloud server address (empty: the interface's built-in one); set by vite.config.ts. */
  const __MORVIKA_CLOUD_URL__: string;
}

export {};
