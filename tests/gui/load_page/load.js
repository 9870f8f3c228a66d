// Load page of the GUI tests: every window fires a burst of invokes at once and then as many one
// after another, mixing fast refusals, fast asynchronous answers and slow ones, and checks that
// each promise settles with what its command must answer. The findings go under
// "load.<window>" in the key-value store, which the test reads back from prefs.json.

const ipc = window.__VYX_IPC__;
const role = new URLSearchParams(window.location.search).get("win") || "main";
const COUNT = 1000;
const WATCHDOG_MS = 120000;
const FORBIDDEN_WINDOW = '{"codes":[],"kind":"bridge","message":"forbidden window"}';

const text = (v) => JSON.stringify(v);
const isRefusal = (key) => (o) => !o.ok && typeof o.error === "string" && o.error.includes(`\`${key}\``);
const failsWith = (message) => (o) => !o.ok && o.error?.kind === "bridge" && o.error.message === message;
const forbiddenWindow = (o) => !o.ok && text(o.error) === FORBIDDEN_WINDOW;
const answers = (value) => (o) => o.ok && text(o.value) === text(value);

// An api_call whose answer echoes its own query, so answers cannot be swapped unnoticed.
const apiEcho = (path) => (tag) => ({
  run: () => ipc.invoke("api_call", { req: { method: "GET", path, query: { i: tag } } }),
  check: (o) => o.ok && o.value.status === 200 && o.value.data?.query === `i=${tag}`,
});
const plain = (run, check) => () => ({ run, check });

const sharedCases = {
  kvFixed: plain(() => ipc.invoke("kv_get", { key: "load.fixed" }), answers("fixed")),
  kvNoKey: plain(() => ipc.invoke("kv_get", {}), isRefusal("key")),
  apiNoReq: plain(() => ipc.invoke("api_call", {}), isRefusal("req")),
  appInfo: plain(() => ipc.invoke("app_info", {}), (o) => o.ok && o.value.platform === "windows"),
  unknown: plain(() => ipc.invoke("no_such_command", {}),
                 (o) => !o.ok && o.error === "command no_such_command not found"),
};

const casesByRole = {
  main: {
    ...sharedCases,
    apiFast: apiEcho("/peatio/public/currencies"),
    apiSlow: apiEcho("/peatio/public/withdraw_limits"),
    apiForbiddenPath: plain(
      () => ipc.invoke("api_call", { req: { method: "GET", path: "/peatio/public/nope" } }),
      (o) => !o.ok && o.error?.kind === "forbidden_path" && o.error.message === "forbidden path: /peatio/public/nope"),
    updateInstall: plain(() => ipc.invoke("update_install", {}), failsWith("no pending update")),
    exportBadBase64: plain(
      () => ipc.invoke("export_file", { name: "a.csv", content: "%%%", encoding: "base64" }),
      failsWith("export: bad base64")),
    compactBadArgs: plain(
      () => ipc.invoke("receive_compact_open",
                       { args: { currency: "BAD!", ticker: "T", network: "N", address: "x" } }),
      failsWith("compact args")),
    compactNoArgs: plain(() => ipc.invoke("receive_compact_open", {}), isRefusal("args")),
  },
  tray: {
    ...sharedCases,
    clipboardRead: plain(() => ipc.invoke("clipboard_read", {}), forbiddenWindow),
    apiFromTray: plain(
      () => ipc.invoke("api_call", { req: { method: "GET", path: "/peatio/public/currencies" } }),
      forbiddenWindow),
    compactFromTray: plain(
      () => ipc.invoke("receive_compact_open",
                       { args: { currency: "usdt", ticker: "USDT", network: "N", address: "TXYZabcdefgh" } }),
      forbiddenWindow),
    snapshot: plain(() => ipc.invoke("tray_get_snapshot", {}), (o) => o.ok),
  },
  "receive-compact": {
    ...sharedCases,
    updateCheck: plain(() => ipc.invoke("update_check", {}), forbiddenWindow),
    exportFromCompact: plain(
      () => ipc.invoke("export_file", { name: "a.csv", content: "x" }), forbiddenWindow),
    trayAction: plain(() => ipc.invoke("tray_action", { action: "hide" }), forbiddenWindow),
  },
};

const report = {
  role,
  settled: 0,
  wrong: [],
  unsettled: [],
  phases: {},
  lockEvents: 0,
  calls: {},  // case name -> invokes made
};
const pending = new Map();  // tag -> case name
let nextTag = 0;

async function call(name, makeCase) {
  const tag = `${role}.${nextTag++}`;
  const { run, check } = makeCase(tag);
  pending.set(tag, name);
  report.calls[name] = (report.calls[name] || 0) + 1;
  let outcome;
  try {
    outcome = await run().then((value) => ({ ok: true, value }), (error) => ({ ok: false, error }));
  } catch (error) {
    outcome = { ok: false, thrown: String(error) };
  }
  if (!pending.delete(tag)) report.wrong.push({ name, tag, why: "settled twice" });
  report.settled++;
  if (!check(outcome) && report.wrong.length < 20) report.wrong.push({ name, tag, outcome });
  return outcome;
}

const entries = Object.entries(casesByRole[role]);
const nth = (i) => entries[i % entries.length];

async function burst(phase, count) {
  const start = performance.now();
  await Promise.all(Array.from({ length: count }, (_, i) => call(...nth(i))));
  report.phases[phase] = Math.round(performance.now() - start);
}

async function oneByOne(phase, count) {
  const start = performance.now();
  for (let i = 0; i < count; i++) await call(...nth(i));
  report.phases[phase] = Math.round(performance.now() - start);
}

// The main window ends with the lock: twenty one after another, twenty at once, after which the
// session gate refuses the page's requests.
async function lockPhase() {
  const locked = ipc.listen("lock:locked", () => report.lockEvents++);
  await locked.ready;
  const nullAnswer = plain(() => ipc.invoke("session_lock", { reason: "load" }), answers(null));
  for (let i = 0; i < 20; i++) await call("sessionLock", nullAnswer);
  await Promise.all(Array.from({ length: 20 }, () => call("sessionLock", nullAnswer)));
  await call("apiWhenLocked", () => ({
    run: () => ipc.invoke("api_call", { req: { method: "GET", path: "/peatio/public/currencies" } }),
    check: (o) => !o.ok && o.error?.kind === "locked" && o.error.message === "session locked",
  }));
}

function save() {
  report.unsettled = [...pending.values()].slice(0, 20);
  report.unsettledCount = pending.size;
  return ipc.invoke("kv_set", { key: `load.${role}`, value: JSON.stringify(report) });
}

async function main() {
  document.getElementById("role").textContent = role;
  const watchdog = setTimeout(() => { report.timedOut = true; save(); }, WATCHDOG_MS);
  await burst("burst", COUNT);
  await oneByOne("sequence", COUNT);
  if (role === "main") await lockPhase();
  clearTimeout(watchdog);
  await save();
  // Answers still on their way when the window goes: the program must drop them unharmed.
  if (role === "receive-compact") {
    for (let i = 0; i < 50; i++) ipc.invoke("fixture_answer_later", { ms: 300 }).catch(() => {});
    await ipc.closeWindow();
  }
}

main().catch((error) =>
  ipc.invoke("kv_set", { key: `load.error.${role}`, value: String(error) }));
