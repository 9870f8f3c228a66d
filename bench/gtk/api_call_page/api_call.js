// Times blocks of 1,000 api_call invokes through the real bridge (1 and 50 in flight) against
// the fake exchange, each next to a block of as many bare command round trips (kv_get) at the
// same load; the order swaps every round. Between rounds the page hands the turn to raw curl:
// it stores "bench.turn" and waits until the fake exchange answers that turn's number under
// GO_PATH. Stores the milliseconds of every block under "bench.api_call".
const ipc = window.__VYX_IPC__;
const CALLS = 1000;
const ROUNDS = 7;
const LOADS = [1, 50];
const REQ = { method: "GET", path: "/peatio/public/currencies" };
const GO_PATH = "/peatio/public/withdraw_limits";

async function apiCall() {
  const reply = await ipc.invoke("api_call", { req: REQ });
  if (reply.status !== 200) throw new Error(`api_call answered ${JSON.stringify(reply)}`);
}
const echo = () => ipc.invoke("kv_get", { key: "bench.key" });
// The asynchronous command road without the network: signed out, the session gate refuses a
// private path at once.
async function refused() {
  try {
    await ipc.invoke("api_call", { req: { method: "GET", path: "/peatio/account/balances" } });
  } catch (e) {
    if (e?.kind === "locked") return;
    throw e;
  }
  throw new Error("the gate let a private path through");
}

// `inFlight` loops, each making calls one after another until CALLS are made.
async function block(inFlight, call) {
  let started = 0;
  const loop = async () => {
    while (started < CALLS) {
      started++;
      await call();
    }
  };
  const start = performance.now();
  await Promise.all(Array.from({ length: inFlight }, loop));
  return performance.now() - start;
}

const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function takeTurns(turn) {
  await ipc.invoke("kv_set", { key: "bench.turn", value: String(turn) });
  for (;;) {
    const reply = await ipc.invoke("api_call", { req: { method: "GET", path: GO_PATH } })
      .catch(() => null);
    if (reply?.data?.go === turn) return;
    await pause(20);
  }
}

async function main() {
  for (const load of LOADS) {  // warm up: connections, caches, the JIT
    await block(load, apiCall);
    await block(load, echo);
    await block(load, refused);
  }
  const rounds = [];
  for (let r = 0; r < ROUNDS; r++) {
    await takeTurns(r);
    for (const load of LOADS) {
      const first = r % 2 === 0;
      const a = first ? await block(load, apiCall) : null;
      const e = await block(load, echo);
      const g = await block(load, refused);
      const api = first ? a : await block(load, apiCall);
      rounds.push({ load, apiMs: api, echoMs: e, refusedMs: g });
    }
  }
  await ipc.invoke("kv_set", {
    key: "bench.api_call",
    value: JSON.stringify({ calls: CALLS, rounds }),
  });
}

main().catch((e) => ipc.invoke("kv_set", { key: "bench.error", value: String(e) }));
