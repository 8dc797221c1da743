import { describe, expect, it } from 'vitest';
import { isBusy, press } from './press';

/** Just enough of a button: its listeners and its attributes. */
class FakeButton extends EventTarget {
  readonly attributes = new Map<string, string>();
  setAttribute(name: string, value: string) {
    this.attributes.set(name, value);
  }
  removeAttribute(name: string) {
    this.attributes.delete(name);
  }
  hasAttribute(name: string) {
    return this.attributes.has(name);
  }
  /** A press: answers whether it went through (no listener cancelled it). */
  click(): boolean {
    return this.dispatchEvent(new Event('click', { cancelable: true }));
  }
}

function deferred() {
  let resolve!: () => void;
  const promise = new Promise<void>((r) => (resolve = r));
  return { promise, resolve };
}

function pressed(handler: () => unknown) {
  const button = new FakeButton();
  const action = press(button as unknown as HTMLElement, handler);
  // What the page's own click handlers would see after the action.
  let reached = 0;
  button.addEventListener('click', () => reached++);
  return { button, action, reached: () => reached };
}

describe('a command button', () => {
  it('is at work from the press until the work ends, and a second press meanwhile does nothing', async () => {
    const work = deferred();
    let calls = 0;
    const { button, reached } = pressed(() => {
      calls++;
      return work.promise;
    });

    expect(button.click()).toBe(true);
    // Marked in the press itself, before any frame is drawn.
    expect(isBusy(button as unknown as Element)).toBe(true);
    expect(button.attributes.get('aria-busy')).toBe('true');
    expect(button.attributes.get('aria-disabled')).toBe('true');

    expect(button.click()).toBe(false);
    expect(button.click()).toBe(false);
    expect(calls).toBe(1);
    expect(reached()).toBe(1);

    work.resolve();
    await work.promise;
    await Promise.resolve();
    expect(isBusy(button as unknown as Element)).toBe(false);
    expect([...button.attributes.keys()]).toEqual([]);

    button.click();
    expect(calls).toBe(2);
  });

  it('stays as it was when its handler answers no promise, and follows a new handler', () => {
    const seen: string[] = [];
    const { button, action } = pressed(() => seen.push('first'));
    button.click();
    button.click();
    expect(seen).toEqual(['first', 'first']);
    expect(isBusy(button as unknown as Element)).toBe(false);

    action?.update?.(() => seen.push('second'));
    button.click();
    expect(seen).toEqual(['first', 'first', 'second']);

    action?.destroy?.();
    button.click();
    expect(seen).toHaveLength(3);
  });
});
