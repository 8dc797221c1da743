// Components that load with their first use rather than with the page that holds them: a dialog, a checkout
// sheet or a step that staff may never open this session stays out of the first screen's scripts. The page keeps
// its markup; only the import changes:
//
//   const CheckoutDialog = lazyComponent(() => import('$lib/components/checkout/CheckoutDialog.svelte'));
//
// The first mount asks for the module and renders the component once it is there (a moment later, with the props,
// bindings and snippets given); every later mount renders it at once. `bind:this` gives the component's exports
// once it has loaded (none before). A module that fails to load is asked for again at the next mount.
import type { Component } from 'svelte';
import LazyMount from './components/LazyMount.svelte';

type AnyComponent = Component<Record<string, unknown>>;

/** What the stand-in (LazyMount.svelte) reads: the component once loaded, and a way to load it. */
export interface LazySlot {
  readonly ready: AnyComponent | null;
  get(): Promise<AnyComponent>;
}

/** Where one mounted stand-in keeps the exports of the component it shows. */
export interface LazyInstance {
  exports: Record<string, unknown> | null;
}

export function lazyComponent<C extends Component<any, any, any>>(load: () => Promise<{ default: C }>): C {
  let ready: AnyComponent | null = null;
  let pending: Promise<AnyComponent> | null = null;
  const slot: LazySlot = {
    get ready() {
      return ready;
    },
    get() {
      pending ??= load().then(
        (module) => (ready = module.default as unknown as AnyComponent),
        (err: unknown) => {
          pending = null;
          console.error('component could not be loaded', err);
          return new Promise<never>(() => {});
        },
      );
      return pending;
    },
  };
  const standIn = (internals: Parameters<C>[0], props: Record<string, unknown>) => {
    const instance: LazyInstance = { exports: null };
    LazyMount(internals, { slot, props, instance });
    // Without a prototype of its own, so that a `$state` variable bound to it keeps it as it is rather than
    // wrapping it in a proxy of its own (which would read the exports once, before they exist).
    return new Proxy(Object.create(null) as object, {
      get: (_target, key) => instance.exports?.[key as string],
      has: (_target, key) => instance.exports !== null && key in instance.exports,
    });
  };
  return standIn as unknown as C;
}
