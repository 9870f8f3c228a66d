// Runs before the page's modules. In a document that has no bridge, page code can define the
// delivery function itself: whatever a native delivery hands to it is kept, to tell whether the
// window's secret was among it.
if (!window.__VYX_IPC__) {
  window.__FIXTURE_CAUGHT__ = [];
  window.__VYX_IPC_DELIVER__ = (...args) => {
    for (const a of args) {
      if (typeof a === "string" && /^[0-9a-f]{32}$/.test(a)) window.__FIXTURE_CAUGHT__.push(a);
    }
  };
}
