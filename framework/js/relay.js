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

  const isArray = Array.isArray;
  let parts = [];

  function answer(detail) {
    dispatch.call(doc, new Custom("__framework_ipc_reply", { detail: detail }));
  }

  // An answer with large strings comes as an array: the answer's text, then the strings, which go
  // to the page as parts of their own just before the answer.
  function answerReply(id, reply) {
    if (isArray(reply) && typeof reply[0] === "string") {
      for (let i = 1; i < reply.length; i++) {
        dispatch.call(doc, new Custom("__framework_ipc_reply_part", { detail: String(reply[i]) }));
      }
      answer(id + ":" + reply[0]);
      return;
    }
    answer(id + ":" + (typeof reply === "string" ? reply : "u"));
  }

  // Large strings of the next call, which the page dispatches just before it. Strings cross the
  // worlds as they are; they travel on to the native side beside the call's text.
  doc.addEventListener("__framework_ipc_part", function (event) {
    if (typeof event.detail === "string") parts.push(event.detail);
  }, true);

  // A call's detail is "<id>:<command length>:<command><body>"; the id stays here, the rest goes
  // to the native side behind the address, with the call's parts after it when there are any.
  doc.addEventListener("__framework_ipc_call", function (event) {
    const detail = event.detail;
    let carried = null;
    if (parts.length > 0) {
      carried = parts;
      parts = [];
    }
    if (typeof detail !== "string") return;
    const colon = detail.indexOf(":");
    if (colon <= 0) return;
    const id = detail.slice(0, colon);
    const text = loc.href + "\n" + detail.slice(colon + 1);
    let message = text;
    if (carried !== null) {
      carried.unshift(text);
      message = carried;
    }
    handler.postMessage(message).then(
      function (reply) {
        answerReply(id, reply);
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
