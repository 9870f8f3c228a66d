// Fixture page of the GUI tests. The main window probes the content policy; the tray window
// tries to get more than its own window's rights and checks the event bridge. Each writes its
// findings as JSON text under a key of the key-value store, which the tests read back from
// prefs.json. With "fixture.mode" = "documents" the pages probe documents instead
// (documents.js).

import { documentsMode, runDocuments } from "./documents.js";

const ipc = window.__VYX_IPC__;
const trayAtStart = window.__VYX_TRAY__ === true;  // set by the window's start-up script
const PROBE_MS = 3000;

const settle = (promise) =>
  promise.then((value) => ({ ok: true, value }), (error) => ({ ok: false, error }));
const timeout = (ms, value) => new Promise((resolve) => setTimeout(() => resolve(value), ms));

function loadElement(tag, props, parent = document.body) {
  return Promise.race([
    new Promise((resolve) => {
      const node = document.createElement(tag);
      node.addEventListener("load", () => resolve({ loaded: true, node }));
      node.addEventListener("error", () => resolve({ loaded: false, node }));
      Object.assign(node, props);
      parent.append(node);
    }),
    timeout(PROBE_MS, { loaded: false, timedOut: true }),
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
    timeout(PROBE_MS, "timeout"),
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
  await timeout(100);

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
  const got = [];
  const unlisten = ipc.listen("fixture:ping", (payload) => got.push(payload));
  await unlisten.ready;
  await ipc.invoke("fixture_emit", { label: "tray", event: "fixture:ping", payload: { n: 1, s: "ğüş\"<" } });
  await ipc.invoke("fixture_emit", { label: "main", event: "fixture:ping", payload: { n: 2 } });
  for (let i = 0; i < 100 && got.length === 0; i++) await timeout(20);
  await timeout(200);  // room for a delivery that should not come
  unlisten();
  await ipc.invoke("fixture_emit", { label: null, event: "fixture:ping", payload: { n: 3 } });
  await timeout(200);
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
  await timeout(100);
  const sub = frame.contentWindow.webkit.messageHandlers.vyx;
  const message = JSON.stringify({ k: "invoke", c: "kv_set", a: { key: "fixture.fromFrame", value: "1" } });
  const deep = '{"k":"invoke","c":"kv_get","t":"x","a":' + "[".repeat(1e6) + "]".repeat(1e6) + "}";
  const nested = (depth) => {
    let v = [];
    for (let i = 1; i < depth; i++) v = [v];
    return v;
  };
  return {
    answers,
    hooksSawArguments: seen.includes("fixture.port\n"),
    tokenSeen: stolen !== "",
    frameWithStolen: await settle(sub.postMessage(stolen + message)),
    frameDeep: await settle(sub.postMessage(deep)),
    topDeepRaw: await settle(window.webkit.messageHandlers.vyx.postMessage(deep)),
    deepArgs: await settle(ipc.invoke("kv_get", { key: nested(200) })),
    largeArgs: await settle(ipc.invoke("kv_set", { key: "fixture.large", value: "x".repeat(64 << 20) })),
  };
}

// The page may not leave the app origin, nor open windows of its own.
async function navigationProbes() {
  const port = await ipc.invoke("kv_get", { key: "fixture.port" });
  const opened = window.open("app://localhost/index.html", "_blank");
  await ipc.invoke("kv_set", { key: "fixture.windowOpen", value: String(opened === null) });
  window.location.href = `http://127.0.0.1:${port}/navigate`;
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

async function main() {
  if (await documentsMode()) {
    await runDocuments();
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
