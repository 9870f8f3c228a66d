// Fixture page of the GUI tests. The main window probes the content policy; the tray window
// tries to get more than its own window's rights and checks the event bridge. Each writes its
// findings as JSON text under a key of the key-value store, which the tests read back from
// prefs.json. With "fixture.mode" = "documents" the pages probe documents instead
// (documents.js); with "limits" the main window probes the bridge's limits only; with
// "placement" it reports its size; with "links" it records its loads and the deep links it
// receives (linksMode).

import { documentsMode, runDocuments } from "./documents.js";

const ipc = window.__VYX_IPC__;
const trayAtStart = window.__VYX_TRAY__ === true;  // set by the window's start-up script
// A deadline for something that must happen: every probe settles by its own event long before,
// however loaded the machine.
const DEADLINE_MS = 60000;

const EXPECTED_VIOLATIONS = ["connect-src", "frame-src", "img-src", "script-src"];

const settle = (promise) =>
  promise.then((value) => ({ ok: true, value }), (error) => ({ ok: false, error }));
const failureText = (error) =>
  typeof error === "string" ? error : (error && error.message) || JSON.stringify(error);
const timeout = (ms, value) => new Promise((resolve) => setTimeout(() => resolve(value), ms));

// Answers whether predicate() came true before the deadline.
async function until(predicate, ms = DEADLINE_MS) {
  const end = performance.now() + ms;
  while (!predicate()) {
    if (performance.now() > end) return false;
    await timeout(10);
  }
  return true;
}

function loadElement(tag, props, parent = document.body) {
  return Promise.race([
    new Promise((resolve) => {
      const node = document.createElement(tag);
      node.addEventListener("load", () => resolve({ loaded: true, node }));
      node.addEventListener("error", () => resolve({ loaded: false, node }));
      Object.assign(node, props);
      parent.append(node);
    }),
    timeout(DEADLINE_MS, { loaded: false, timedOut: true }),
  ]);
}

async function contentPolicyProbes() {
  const violations = [];
  document.addEventListener("securitypolicyviolation", (e) => violations.push(e.violatedDirective));
  const port = await ipc.invoke("kv_get", { key: "fixture.port" });
  const peer = `http://127.0.0.1:${port}`;

  const script = await loadElement("script", { src: `${peer}/external.js` });
  const fetched = await Promise.race([
    settle(fetch(`${peer}/fetch`)).then((r) => (r.ok ? "loaded" : "blocked")),
    timeout(DEADLINE_MS, "timeout"),
  ]);
  const frame = await loadElement("iframe", { src: `${peer}/frame` });
  const remoteImage = await loadElement("img", { src: `${peer}/image.png` });
  const dataImage = await loadElement("img", {
    src: "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==",
  });
  let evalBlocked = false;
  try {
    // eslint-disable-next-line no-eval
    eval("1 + 1");
  } catch (e) {
    evalBlocked = e instanceof EvalError;
  }
  const inline = document.createElement("script");
  inline.textContent = "window.__FIXTURE_INLINE__ = true;";
  document.body.append(inline);
  // Violations are reported after the fact: wait for those the probes must cause.
  await until(() => EXPECTED_VIOLATIONS.every((d) => violations.includes(d)));

  return {
    externalScript: script.loaded ? "loaded" : "blocked",
    fetch: fetched,
    frameViolation: violations.includes("frame-src"),
    remoteImage: remoteImage.loaded ? "loaded" : "blocked",
    dataImage: dataImage.loaded && dataImage.node.naturalWidth === 1 ? "loaded" : "blocked",
    evalBlocked,
    inlineScript: window.__FIXTURE_INLINE__ === true ? "ran" : "blocked",
    violations: [...new Set(violations)].sort(),
    frameLoaded: frame.loaded,
  };
}

async function windowClaims() {
  const out = { trayAtStart };
  // A main-only command from the tray window, plainly and with a label claim in its arguments.
  out.mainOnly = await settle(ipc.invoke("clipboard_read", {}));
  out.mainOnlyClaimed = await settle(ipc.invoke("clipboard_read", { label: "main", window: "main" }));
  // A message that skips the bridge and names the main window itself.
  const raw = JSON.stringify({ k: "invoke", c: "clipboard_read", a: {}, t: "forged", label: "main" });
  out.forged = await settle(window.webkit.messageHandlers.vyx.postMessage(raw));
  out.unknown = await settle(ipc.invoke("no_such_command", {}));
  out.badArgs = await settle(ipc.invoke("kv_get", {}));
  out.allowed = await settle(ipc.invoke("kv_get", { key: "fixture.port" }));

  // Events: a listener of this window gets the payload; after unlisten it gets nothing more.
  // A window's events arrive in the order they were sent: once a mark sent after an event is
  // here, that event would have been too.
  const got = [];
  const marks = [];
  const unlisten = ipc.listen("fixture:ping", (payload) => got.push(payload));
  const unlistenMarks = ipc.listen("fixture:mark", (payload) => marks.push(payload));
  await unlisten.ready;
  await unlistenMarks.ready;
  const mark = async (n) => {
    await ipc.invoke("fixture_emit", { label: "tray", event: "fixture:mark", payload: n });
    return until(() => marks.includes(n));
  };
  await ipc.invoke("fixture_emit", { label: "tray", event: "fixture:ping", payload: { n: 1, s: "ğüş\"<" } });
  await ipc.invoke("fixture_emit", { label: "main", event: "fixture:ping", payload: { n: 2 } });
  out.marked = await mark(1);
  unlisten();
  await ipc.invoke("fixture_emit", { label: null, event: "fixture:ping", payload: { n: 3 } });
  out.marked = (await mark(2)) && out.marked;
  unlistenMarks();
  out.events = got;
  out.hooks = await hookProbes();
  return out;
}

// Hooks page code can plant on prototypes before its next invoke: none may see the frame's
// token, and a sub-frame holding whatever they saw is still refused.
async function hookProbes() {
  let seen = "";  // a string: pushing to an array would call the planted index setter
  const keep = (v) => {
    if (typeof v === "string") seen += `${v}\n`;
  };
  const keepObject = (o) => {
    for (const key of Object.keys(o)) keep(key), keep(o[key]);
  };
  const planted = [];
  const plant = (target, key, descriptor) => {
    Object.defineProperty(target, key, { configurable: true, ...descriptor });
    planted.push([target, key]);
  };
  for (const key of ["t", "k", "c", "a", "e", "token"]) {
    plant(Object.prototype, key, { set(v) { keep(v); }, get() { return undefined; } });
  }
  for (const target of [Object.prototype, Array.prototype]) {
    plant(target, "toJSON", { writable: true, value() { keepObject(this); return this; } });
  }
  plant(Array.prototype, "0", { set(v) { keep(v); }, get() { return undefined; } });
  let answers;
  try {
    answers = {
      kvGet: await settle(ipc.invoke("kv_get", { key: "fixture.port" })),
      kvSet: await settle(ipc.invoke("kv_set", { key: "fixture.hooked", value: "yes" })),
      unknown: await settle(ipc.invoke("no_such_command", { list: [1, 2] })),
    };
    const unlisten = ipc.listen("fixture:hooked", () => {});
    await unlisten.ready;
    unlisten();
  } finally {
    for (const [target, key] of planted) delete target[key];
  }
  const hex = /[0-9a-f]{32}/;
  const stolen = seen.match(hex)?.[0] ?? "";

  // A sub-frame with the page's origin reaches the channel itself.
  const frame = document.createElement("iframe");
  frame.src = "about:blank";
  document.body.append(frame);
  await until(() => frame.contentWindow?.webkit?.messageHandlers?.vyx);
  const sub = frame.contentWindow.webkit.messageHandlers.vyx;
  const message = JSON.stringify({ k: "invoke", c: "kv_set", a: { key: "fixture.fromFrame", value: "1" } });
  // One level deeper than the bridge reads: refused for the frame, not for the depth.
  const deep = '{"k":"invoke","c":"kv_get","t":"x","a":' + "[".repeat(127) + "]".repeat(127) + "}";
  return {
    answers,
    hooksSawArguments: seen.includes("fixture.port\n"),
    tokenSeen: stolen !== "",
    frameWithStolen: await settle(sub.postMessage(stolen + message)),
    frameDeep: await settle(sub.postMessage(deep)),
    topDeepRaw: await settle(window.webkit.messageHandlers.vyx.postMessage(deep)),
  };
}

// The bridge's limits seen from a page: a message nested one level too deep and one just over
// the size limit are refused with the bridge's answers, nothing of them is kept, and the
// program answers the next call.
async function limitProbes() {
  const nested = (depth) => {
    let v = [];
    for (let i = 1; i < depth; i++) v = [v];
    return v;
  };
  // The message and its argument object are two levels; the bridge reads 127.
  return {
    atDepthLimit: await settle(ipc.invoke("kv_get", { key: nested(125) })),
    deepArgs: await settle(ipc.invoke("kv_get", { key: nested(126) })),
    largeArgs: await settle(ipc.invoke("kv_set", { key: "fixture.large", value: "x".repeat(64 << 20) })),
    after: await settle(ipc.invoke("kv_get", { key: "fixture.mode" })),
  };
}

// The page may not leave the app origin, nor open windows of its own.
async function navigationProbes() {
  const port = await ipc.invoke("kv_get", { key: "fixture.port" });
  const opened = window.open("app://localhost/index.html", "_blank");
  await ipc.invoke("kv_set", { key: "fixture.windowOpen", value: String(opened === null) });
  window.location.href = `http://127.0.0.1:${port}/navigate`;
  // A moment for the navigation to be decided; the test waits for the refusal itself.
  await timeout(1000);
  await ipc.invoke("kv_set", { key: "fixture.navigation", value: "stayed" });
}

// With "fixture.restart" = "1" the first start restarts the program; the next start says so.
async function restartProbe() {
  const state = await ipc.invoke("kv_get", { key: "fixture.restart" });
  if (state === "1") {
    await ipc.invoke("kv_set", { key: "fixture.restart", value: "2" });
    await ipc.invoke("fixture_restart", {});
    return true;
  }
  if (state === "2") await ipc.invoke("kv_set", { key: "fixture.restart", value: "done" });
  return false;
}

// The page's size as its window gives it, now and after every change: the page hears of a new
// size only after the program has taken in the window's change.
function reportSize() {
  const report = () => ipc.invoke("kv_set", { key: "fixture.size", value: `${innerWidth}x${innerHeight}` });
  window.addEventListener("resize", report);
  return report();
}

// Each load of a main page runs a command only "main" may run and adds its outcome to
// "fixture.loads"; then, past the gate the test opens (fixture_gate), the page listens for
// deep links and keeps every one it receives, across loads, in "fixture.links".
async function linksMode() {
  const list = async (key) => JSON.parse((await ipc.invoke("kv_get", { key })) ?? "[]");
  const loads = await list("fixture.loads");
  const guarded = await settle(ipc.invoke("tray_set_snapshot", { snapshot: { loads: loads.length } }));
  loads.push(guarded.ok ? "passed" : failureText(guarded.error));
  await ipc.invoke("kv_set", { key: "fixture.loads", value: JSON.stringify(loads) });
  const links = await list("fixture.links");
  await ipc.invoke("fixture_gate", {});
  ipc.listen("deeplink:open", (payload) => {
    links.push(payload.url);
    ipc.invoke("kv_set", { key: "fixture.links", value: JSON.stringify(links) }).catch(() => {});
  });
}

async function main() {
  if (await documentsMode()) {
    await runDocuments();
    return;
  }
  const mode = await ipc.invoke("kv_get", { key: "fixture.mode" });
  if (mode === "limits") {
    if (!trayAtStart) await ipc.invoke("kv_set", { key: "fixture.limits", value: JSON.stringify(await limitProbes()) });
  } else if (mode === "placement") {
    if (!trayAtStart) await reportSize();
  } else if (mode === "links") {
    if (!trayAtStart) await linksMode();
  } else if (trayAtStart) {
    document.getElementById("role").textContent = "tray";
    const claims = await windowClaims();
    await ipc.invoke("kv_set", { key: "fixture.claims", value: JSON.stringify(claims) });
  } else {
    document.getElementById("role").textContent = "main";
    if (await restartProbe()) return;
    const csp = await contentPolicyProbes();
    await ipc.invoke("kv_set", { key: "fixture.csp", value: JSON.stringify(csp) });
    await navigationProbes();
  }
}

main().catch((error) =>
  ipc.invoke("kv_set", { key: `fixture.error.${trayAtStart ? "tray" : "main"}`, value: String(error) }));
