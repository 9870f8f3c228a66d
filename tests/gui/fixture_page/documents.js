// Document probes of the fixture page (with "fixture.mode" = "documents"):
//   - windows opened at "index.html?case=<name>" each take their page to an address of the app
//     origin without a path, while native events stream to them: the navigation is refused, or
//     the document it gives has the bridge;
//   - the main window reloads: its page gets a new secret, and the old one stops working;
//   - the main window goes to a second page, back and forward again, listening all along: the
//     events still reach its page.
// Findings go under "fixture.doc.*" in the key-value store.

const ipc = window.__VYX_IPC__;
const params = new URLSearchParams(window.location.search);
// A deadline for something that must happen: only a hang or a fault takes this long.
const DEADLINE_MS = 30000;

const timeout = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const settle = (promise) =>
  promise.then((value) => ({ ok: true, value }), (error) => ({ ok: false, error }));
const kvGet = (key) => ipc.invoke("kv_get", { key });
const kvSet = (key, value) => ipc.invoke("kv_set", { key, value });
const message = (command, args) => JSON.stringify({ k: "invoke", c: command, a: args });

async function until(predicate, ms = DEADLINE_MS) {
  const end = performance.now() + ms;
  while (!predicate()) {
    if (performance.now() > end) return false;
    await timeout(10);
  }
  return true;
}

export async function documentsMode() {
  if (!ipc) return true;  // only these probes lead to a document without the bridge
  if (params.has("case") || params.has("report")) return true;
  return (await kvGet("fixture.mode")) === "documents";
}

// Ways to reach the app origin without a path; each window takes one.
const CASES = {
  empty: () => { window.location.href = "app://localhost"; },
  query: () => { window.location.href = "app://localhost?x=1"; },
  fragment: () => { window.location.href = "app://localhost#x"; },
  link: () => {
    const link = document.createElement("a");
    link.href = "app://localhost?x=3";
    document.body.append(link);
    link.click();
  },
  pushstate: () => {
    history.pushState(null, "", "app://localhost?x=2");
    window.location.reload();
  },
};

async function runCase(name) {
  const label = `nav-${name}`;
  const got = [];
  const unlisten = ipc.listen("fixture:stream", (payload) => got.push(payload));
  await unlisten.ready;
  // Deliveries keep coming while the window navigates.
  await ipc.invoke("fixture_stream", { label, event: "fixture:stream", count: 3000, every_ms: 1 });
  if (!(await until(() => got.length > 0))) {
    await kvSet(`fixture.doc.${label}`, JSON.stringify({ outcome: "no events" }));
    return;
  }
  window.name = JSON.stringify({ label });
  CASES[name]();
}

function windowLabel() {
  try {
    return JSON.parse(window.name).label;
  } catch {
    return "";
  }
}

// Only reached where the bridge is missing: say so from a page that has it.
async function reportWithoutBridge() {
  await timeout(500);  // deliveries still on their way
  const caught = (window.__FIXTURE_CAUGHT__ || []).length > 0;
  const report = new URLSearchParams({ report: "nobridge", url: window.location.href, caught });
  window.location.href = `app://localhost/index.html?${report}`;
}

async function subFrameChannel() {
  const frame = document.createElement("iframe");
  frame.src = "about:blank";
  document.body.append(frame);
  await until(() => frame.contentWindow?.webkit?.messageHandlers?.vyx);
  return frame.contentWindow.webkit.messageHandlers.vyx;
}

// The main window: its page takes the secret (as a page that stole it would have it), reloads,
// and a sub-frame then posts with the old secret and with the new one.
async function renew() {
  const token = await ipc.invoke("fixture_token", {});
  const channel = await subFrameChannel();
  const held = await settle(channel.postMessage(token + message("kv_get", { key: "fixture.mode" })));
  await kvSet("fixture.doc.oldToken", token);
  await kvSet("fixture.doc.heldBefore", JSON.stringify(held));
  await kvSet("fixture.doc.step", "renewed");
  window.location.reload();
}

async function renewed() {
  const old = await kvGet("fixture.doc.oldToken");
  const token = await ipc.invoke("fixture_token", {});
  const channel = await subFrameChannel();
  const result = {
    heldBefore: JSON.parse(await kvGet("fixture.doc.heldBefore")),
    renewed: token !== old && /^[0-9a-f]{32}$/.test(token),
    old: await settle(channel.postMessage(old + message("kv_set", { key: "fixture.doc.fromOld", value: "1" }))),
    current: await settle(channel.postMessage(token + message("kv_get", { key: "fixture.mode" }))),
  };
  await kvSet("fixture.doc.renewal", JSON.stringify(result));
}

// One stop of the history walk: the page listens (and never stops), an event is sent to it, and
// whether it arrived is kept.
async function historyStop(name, next, go) {
  const got = [];
  const unlisten = ipc.listen("fixture:history", (payload) => got.push(payload));
  await unlisten.ready;
  await ipc.invoke("fixture_emit", { label: "main", event: "fixture:history", payload: { stop: name } });
  const arrived = await until(() => got.some((p) => p.stop === name));
  await kvSet(`fixture.doc.history.${name}`, String(arrived));
  await kvSet("fixture.doc.step", next);
  go();
}

async function mainStep() {
  switch ((await kvGet("fixture.doc.step")) ?? "renew") {
    case "renew":
      return renew();
    case "renewed":
      await renewed();
      return historyStop("first", "second", () => window.location.assign("index.html?doc=second"));
    case "second":
      return historyStop("second", "back", () => history.back());
    case "back":
      return historyStop("back", "forward", () => history.forward());
    case "forward":
      return historyStop("forward", "done", () => {});
    default:
      return undefined;
  }
}

export async function runDocuments() {
  if (!ipc) return reportWithoutBridge();
  if (params.has("report")) {
    const report = { outcome: params.get("report"), url: params.get("url"), caught: params.get("caught") === "true" };
    return kvSet(`fixture.doc.${windowLabel()}`, JSON.stringify(report));
  }
  if (params.has("case")) return runCase(params.get("case"));
  // A window of a case that reached a document with the bridge.
  if (windowLabel()) return kvSet(`fixture.doc.${windowLabel()}`, JSON.stringify({ outcome: "bridge", url: window.location.href }));
  // A page restored from the back-forward cache runs no script again: go on from here.
  window.addEventListener("pageshow", (event) => {
    if (event.persisted) mainStep();
  });
  return mainStep();
}
