// The stand-in page of all three windows: a plain screen that names its window, plus the QA
// hooks the native side relies on. The real pages replace this folder.

const ipc = window.__VYX_IPC__;

const QA_COMPACT_SAMPLE = {
  currency: "usdt.trc20",
  ticker: "USDT",
  network: "TRON (TRC20)",
  address: "TXYZabcdefghijklmnop1234",
};

function chooseView() {
  if (window.__VYX_TRAY__ === true) return "tray";
  if (window.__VYX_COMPACT__ !== undefined) return "compact";
  const win = new URLSearchParams(window.location.search).get("win");
  if (win === "tray") return "tray";
  if (win === "receive-compact") return "compact";
  return "main";
}

// The same rules as the native check of the compact window's arguments; lengths count
// Unicode characters.
function compactArgsValid(args) {
  if (args === null || typeof args !== "object") return false;
  const { currency, ticker, network, address } = args;
  if (![currency, ticker, network, address].every((v) => typeof v === "string")) return false;
  const len = (s) => Array.from(s).length;
  const within = (s, lo, hi) => len(s) >= lo && len(s) <= hi;
  if (!within(currency, 1, 32) || !/^[a-z0-9.]+$/.test(currency)) return false;
  if (!within(ticker, 1, 12) || !/^[A-Za-z0-9]+$/.test(ticker)) return false;
  if (!within(address, 10, 128) || !/^[A-Za-z0-9]+$/.test(address)) return false;
  if (!within(network, 1, 48)) return false;
  for (const ch of network) {
    const c = ch.codePointAt(0);
    if (c < 0x20 || (c >= 0x7f && c <= 0x9f) || "\"'<>\\".includes(ch)) return false;
  }
  return true;
}

function el(tag, props = {}, ...children) {
  const node = document.createElement(tag);
  Object.assign(node, props);
  for (const child of children) node.append(child);
  return node;
}

function screen(view, title, label) {
  const logo = el("img", { src: "/assets/logo.png", alt: "" });
  const band = el("header", { className: "band" }, logo,
                  el("div", {}, el("h1", { textContent: title }),
                     el("div", { className: "label", textContent: label })));
  const body = el("main", { className: "body" });
  const root = document.getElementById("root");
  root.classList.add(`view-${view}`);
  root.replaceChildren(band, body);
  return body;
}

// Resolves after the screen has been painted.
const painted = () =>
  new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));

const failureText = (error) =>
  typeof error === "string" ? error : (error && error.message) || JSON.stringify(error);

// Links sent by the native side, shown on the screen and kept under a key-value entry that the
// GUI tests read. Listening starts before anything is awaited, so a link that arrives as soon as
// the page has loaded is not missed.
function showDeepLinks(body) {
  const received = [];
  const shown = el("p", { className: "mono" });
  body.append(shown);
  ipc.listen("deeplink:open", (payload) => {
    received.push(payload.url);
    shown.textContent = payload.url;
    ipc.invoke("kv_set", { key: "standIn.deepLinks", value: JSON.stringify(received) })
      .catch(() => {});
  });
}

async function mainView() {
  const body = screen("main", "VYX WALLET", "ANA PENCERE · main");
  const line = el("p", { textContent: "Yükleniyor…" });
  body.append(line);
  showDeepLinks(body);
  try {
    const info = await ipc.invoke("app_info", {});
    line.textContent = `Sürüm ${info.version} · ${info.build}`;
    if (info.qaProbe === "windows") {
      await ipc.invoke("receive_compact_open", { args: QA_COMPACT_SAMPLE });
    }
  } catch (error) {
    line.className = "error";
    line.textContent = failureText(error);
  }
}

async function trayView() {
  screen("tray", "TEPSİ", "tray");
  await painted();
  await ipc.invoke("qa_ready", { what: "tray" });
}

async function compactView() {
  const args = window.__VYX_COMPACT__;
  const valid = compactArgsValid(args);
  const body = screen("compact", "AL · KOMPAKT", "receive-compact");
  if (valid) {
    body.append(el("p", { textContent: `${args.ticker} · ${args.network}` }),
                el("p", { className: "mono", textContent: args.address }));
    const copy = el("button", { textContent: "Kopyala" });
    copy.addEventListener("click", () =>
      ipc.invoke("clipboard_copy", { text: args.address }).catch(() => {}));
    const close = el("button", { textContent: "Kapat" });
    close.addEventListener("click", () => ipc.closeWindow());
    body.append(copy, close);
  } else {
    body.append(el("p", { className: "error", textContent: "Geçersiz pencere argümanları" }));
  }
  await painted();
  await ipc.invoke("qa_ready", { what: valid ? "compact" : "compact-invalid" });
}

const views = { main: mainView, tray: trayView, compact: compactView };
views[chooseView()]().catch((error) => console.error(failureText(error)));
