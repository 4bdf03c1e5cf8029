// The IPC relay. It runs in the framework's private script world of the top frame, where the
// reply-capable message handler "frameworkIpc" is visible and page script is not. It takes the
// calls that the page's API dispatches on the document, stamps each with the document's address
// as this world sees it (page script cannot change what this world reads), and hands the answer
// back through another document event. The native side also calls __frameworkDeliver here, in
// this world, to pass events to the page's listeners.
(function () {
  "use strict";
  const handlers = window.webkit && window.webkit.messageHandlers;
  const handler = handlers && handlers.frameworkIpc;
  if (!handler) return;
  const doc = document;
  const loc = window.location;
  const dispatch = EventTarget.prototype.dispatchEvent;
  const Custom = CustomEvent;
  const stringify = JSON.stringify;

  function answer(detail) {
    dispatch.call(doc, new Custom("__framework_ipc_reply", { detail: detail }));
  }

  // A call's detail is "<id>:<command length>:<command><body>"; the id stays here, the rest goes
  // to the native side behind the address.
  doc.addEventListener("__framework_ipc_call", function (event) {
    const detail = event.detail;
    if (typeof detail !== "string") return;
    const colon = detail.indexOf(":");
    if (colon <= 0) return;
    const id = detail.slice(0, colon);
    handler.postMessage(loc.href + "\n" + detail.slice(colon + 1)).then(
      function (reply) {
        answer(id + ":" + (typeof reply === "string" ? reply : "u"));
      },
      function (error) {
        answer(id + ":0" + stringify(String((error && error.message) || error)));
      });
  }, true);

  Object.defineProperty(globalThis, "__frameworkDeliver", {
    value: function (detail) {
      dispatch.call(doc, new Custom("__framework_ipc_event", { detail: detail }));
    },
  });
})();
