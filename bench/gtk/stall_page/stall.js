// The main loop's longest stall (a 1 ms timer on it, in the fixture program) while large
// messages arrive: a sub-frame posting a text without the secret, the page's own invoke above
// the size limit, one a quarter of that size that is read, and a small one. Stores
// {case: [{maxMs, tookMs, answer}]} under "bench.stall".
const ipc = window.__VYX_IPC__;
const ROUNDS = 5;
const MiB = 1 << 20;

const settle = (promise) =>
  promise.then((value) => ({ ok: true, value }), (error) => ({ ok: false, error }));

async function subFrameChannel() {
  const frame = document.createElement("iframe");
  frame.src = "about:blank";
  document.body.append(frame);
  while (!frame.contentWindow?.webkit?.messageHandlers?.vyx) {
    await new Promise((resolve) => setTimeout(resolve, 10));
  }
  return frame.contentWindow.webkit.messageHandlers.vyx;
}

async function measure(run) {
  await ipc.invoke("fixture_stall", { op: "read" });  // starts over
  const start = performance.now();
  const answer = await settle(run());
  const tookMs = performance.now() - start;
  const { maxMs } = await ipc.invoke("fixture_stall", { op: "read" });
  const text = JSON.stringify(answer);
  return { maxMs, tookMs, answer: text.length > 200 ? `${text.slice(0, 200)}...` : text };
}

async function main() {
  await ipc.invoke("fixture_stall", { op: "start" });
  const frame = await subFrameChannel();
  const big = "x".repeat(64 * MiB);
  const quarter = "x".repeat(16 * MiB);
  const cases = {
    tokenlessFrame64MiB: () => frame.postMessage(big),
    invokeTooLarge64MiB: () => ipc.invoke("kv_set", { key: "bench.large", value: big }),
    invokeRead16MiB: () => ipc.invoke("kv_get", { key: "bench.key", pad: quarter }),
    invokeSmall: () => ipc.invoke("kv_get", { key: "bench.key" }),
  };
  const result = {};
  for (const name of Object.keys(cases)) result[name] = [];
  for (let round = 0; round < ROUNDS; round++) {
    for (const [name, run] of Object.entries(cases)) result[name].push(await measure(run));
  }
  await ipc.invoke("kv_set", { key: "bench.stall", value: JSON.stringify(result) });
}

main().catch((e) => ipc.invoke("kv_set", { key: "bench.error", value: String(e) }));
