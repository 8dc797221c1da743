// Test tooling only: a page that runs one of the interface's own timers, the shared sync-state refresh (every
// 5 s while the document is visible), and shows the page's wall-clock time in Istanbul.
import '../../src/app.css';
import { startSyncPolling } from '$lib/stores/sync';

const root = document.getElementById('timer')!;
const clock = document.createElement('p');
clock.dataset.testid = 'clock';
root.append(clock);

function render() {
  clock.textContent = new Date().toLocaleString('tr-TR', { timeZone: 'Europe/Istanbul' });
}
render();
setInterval(render, 1000);
startSyncPolling(5000);
