/** Just enough of a document for the visibility handling: its state, its listeners, and a switch. */
export class FakeDocument {
  visibilityState: 'visible' | 'hidden' = 'visible';
  listeners = new Set<() => void>();
  addEventListener(_type: string, cb: () => void) {
    this.listeners.add(cb);
  }
  removeEventListener(_type: string, cb: () => void) {
    this.listeners.delete(cb);
  }
  set(state: 'visible' | 'hidden') {
    this.visibilityState = state;
    for (const cb of [...this.listeners]) cb();
  }
}
