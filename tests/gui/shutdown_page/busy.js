// Shutdown page of the GUI tests: keeps hundreds of slow api_calls and a few exports in flight
// for as long as it lives, each one sent again as soon as it settles. With "busy.close" in the
// key-value store it closes its own window, the program's last, once as many answers as there
// are calls have come back, so answers are both arriving and still owed when the window goes;
// with "busy.restart" it restarts the program at that moment instead, once.

const ipc = window.__VYX_IPC__;
const API_IN_FLIGHT = 400;
const SERVER_DELAY_MS = 300; // the test's script of the exchange
const EXPORTS_IN_FLIGHT = 16;
const EXPORT_TEXT = "a,b\n".repeat(16 * 1024);

let settled = 0;

function apiCall(i) {
  ipc
    .invoke("api_call", { req: { method: "GET", path: "/peatio/public/withdraw_limits", query: { i: String(i) } } })
    .catch(() => {})
    .finally(() => {
      settled++;
      apiCall(i);
    });
}

function exportFile(i) {
  ipc
    .invoke("export_file", { name: `busy-${i}.csv`, content: EXPORT_TEXT })
    .catch(() => {})
    .finally(() => exportFile(i));
}

const kv = (key) => ipc.invoke("kv_get", { key });

// Resolves once as many answers as there are calls have come back.
const wave = () =>
  new Promise((resolve) => {
    const check = () => (settled >= API_IN_FLIGHT ? resolve() : setTimeout(check, 20));
    check();
  });

async function main() {
  const close = (await kv("busy.close")) !== null;
  const restart = (await kv("busy.restart")) !== null && (await kv("busy.restarted")) === null;
  // Spread over one server delay, so answers arrive all the time rather than in waves.
  for (let i = 0; i < API_IN_FLIGHT; i++) setTimeout(() => apiCall(i), (i * SERVER_DELAY_MS) / API_IN_FLIGHT);
  for (let i = 0; i < EXPORTS_IN_FLIGHT; i++) exportFile(i);
  if (close) {
    await wave();
    ipc.closeWindow();
  } else if (restart) {
    await wave();
    await ipc.invoke("kv_set", { key: "busy.restarted", value: "1" });
    ipc.invoke("fixture_restart", {});
  }
}

main();
