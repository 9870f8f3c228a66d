// Times blocks of sequential synchronous command round trips (page -> native -> page) and
// stores the milliseconds per call of every block under "bench.roundtrip".
const ipc = window.__VYX_IPC__;
const CALLS = 2000;
const BLOCKS = 7;

async function block() {
  const start = performance.now();
  for (let i = 0; i < CALLS; i++) await ipc.invoke("kv_get", { key: "bench.key" });
  return (performance.now() - start) / CALLS;
}

async function main() {
  for (let i = 0; i < 200; i++) await ipc.invoke("kv_get", { key: "bench.key" });  // warm up
  const perCall = [];
  for (let b = 0; b < BLOCKS; b++) perCall.push(await block());
  await ipc.invoke("kv_set", { key: "bench.roundtrip", value: JSON.stringify({ calls: CALLS, perCall }) });
}

main().catch((e) => ipc.invoke("kv_set", { key: "bench.error", value: String(e) }));
