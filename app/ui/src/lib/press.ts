import type { Action } from 'svelte/action';

/**
 * What a command button does when pressed. When it answers a promise, that promise is the whole of the work
 * (the command and whatever follows it: a refresh, a navigation), and the button stays busy until it settles.
 */
export type PressHandler = (event: MouseEvent) => unknown;

/** Marks a button at work; the style sheet shows it (a spinner and the waiting cursor). */
export const BUSY_ATTRIBUTE = 'data-busy';

function isThenable(value: unknown): value is PromiseLike<unknown> {
  return typeof value === 'object' && value !== null && typeof (value as { then?: unknown }).then === 'function';
}

/** Whether the element is at work on a press. */
export function isBusy(node: Element): boolean {
  return node.hasAttribute(BUSY_ATTRIBUTE);
}

function mark(node: HTMLElement, busy: boolean): void {
  if (busy) {
    node.setAttribute(BUSY_ATTRIBUTE, '');
    node.setAttribute('aria-busy', 'true');
    node.setAttribute('aria-disabled', 'true');
  } else {
    node.removeAttribute(BUSY_ATTRIBUTE);
    node.removeAttribute('aria-busy');
    node.removeAttribute('aria-disabled');
  }
}

/** Marks `nodes` busy until `work` settles; a failure stays the caller's own and reaches the page as it would. */
function busyWhile(nodes: HTMLElement[], work: PromiseLike<unknown>): void {
  for (const node of nodes) mark(node, true);
  work.then(
    () => nodes.forEach((node) => mark(node, false)),
    (err: unknown) => {
      nodes.forEach((node) => mark(node, false));
      throw err;
    },
  );
}

/**
 * The one way a button calls a command: `<button use:press={save}>`. The press marks the button busy in the
 * same event, so the next frame already shows it working, whatever the page's own state does after; while
 * the work runs a second press (a double tap, a repeated Enter, the form's implicit submission) is swallowed
 * before any other listener sees it. A handler that answers no promise leaves the button as it was.
 */
export const press: Action<HTMLElement, PressHandler | null | undefined> = (node, initial) => {
  let handler = initial;

  function onclick(event: MouseEvent) {
    if (isBusy(node)) {
      event.preventDefault();
      event.stopImmediatePropagation();
      return;
    }
    const work = handler?.(event);
    if (isThenable(work)) busyWhile([node], work);
  }

  node.addEventListener('click', onclick);
  return {
    update(next) {
      handler = next;
    },
    destroy() {
      node.removeEventListener('click', onclick);
    },
  };
};

/** What a form does when submitted; as with `press`, a promise it answers is the whole of the work. */
export type SubmitHandler = (event: SubmitEvent) => unknown;

function submitButtons(form: HTMLFormElement): HTMLElement[] {
  return [...form.elements].filter(
    (el): el is HTMLButtonElement | HTMLInputElement =>
      (el instanceof HTMLButtonElement || el instanceof HTMLInputElement) && el.type === 'submit',
  );
}

/**
 * `press` for a form that calls a command: `<form use:submission={save}>`. The form never leaves the page;
 * from the submission until the work ends its submit buttons (those outside it that name it too) show the
 * work, and a second submission (Enter again, a second tap) is swallowed.
 */
export const submission: Action<HTMLFormElement, SubmitHandler | null | undefined> = (form, initial) => {
  let handler = initial;
  let working = false;

  function onsubmit(event: SubmitEvent) {
    event.preventDefault();
    if (working) {
      event.stopImmediatePropagation();
      return;
    }
    const work = handler?.(event);
    if (!isThenable(work)) return;
    working = true;
    const done = () => (working = false);
    work.then(done, done);
    busyWhile(submitButtons(form), work);
  }

  form.addEventListener('submit', onsubmit);
  return {
    update(next) {
      handler = next;
    },
    destroy() {
      form.removeEventListener('submit', onsubmit);
    },
  };
};
