// The framework's page API, in the page's own script world of the top frame:
//   window[NAME].invoke(command, args) -> Promise of the command's JSON result; it rejects with
//     the command's error value. `args` is an object (sent as JSON), or a Uint8Array / ArrayBuffer
//     (sent as a byte payload).
//   window[NAME].listen(event, handler) -> Promise of a function that stops listening; the
//     handler is called with { event, id, payload }.
//   window[NAME].emit(event, payload), window[NAME].emitTo(label, event, payload) -> Promise.
// Calls travel as document events to the framework's relay, which runs in a script world that
// this page cannot reach; the relay attributes each call to this document's address.
(function () {
  "use strict";
  const NAME = "__FRAMEWORK_GLOBAL_NAME__";
  const doc = document;
  const dispatch = EventTarget.prototype.dispatchEvent;
  const Custom = CustomEvent;
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const encodeBase64 = window.btoa.bind(window);
  const fromCharCode = String.fromCharCode;
  const objectKeys = Object.keys;
  const getPrototypeOf = Object.getPrototypeOf;
  const createObject = Object.create;
  const objectPrototype = Object.prototype;
  const isArray = Array.isArray;
  const isWellFormed = String.prototype.isWellFormed;
  const pending = new Map();
  let replyParts = [];
  const listeners = new Map();
  let nextCall = 1;
  let nextListener = 1;

  function bytesBody(view) {
    let binary = "";
    const chunk = 0x8000;
    for (let i = 0; i < view.length; i += chunk) {
      binary += fromCharCode.apply(null, view.subarray(i, i + chunk));
    }
    return "B" + encodeBase64(binary);
  }

  // A string member at least this long travels as a part of its own: a string crosses to the relay's
  // world as it is, where the same text inside JSON would be written out, copied and read again.
  const LARGE = 65536;

  // The large strings of the arguments body() wrote last, taken by the call right after it.
  let bodyParts = null;

  // The JSON text of a call's arguments. For a plain object with large, well-formed string members,
  // "P" and the JSON of [keys, object] with null in those members' places, and those strings in
  // bodyParts. The object's members are read once either way, in the order JSON.stringify reads
  // them.
  function body(args) {
    if (args === null || typeof args !== "object" || isArray(args) || typeof args.toJSON === "function") {
      return stringify(args);
    }
    const proto = getPrototypeOf(args);
    if (proto !== objectPrototype && proto !== null) return stringify(args);
    const names = objectKeys(args);
    if (names.length === 0) return stringify(args);
    const copy = createObject(null);
    let keys = null;
    let parts = null;
    for (const key of names) {
      const value = args[key];
      if (typeof value === "string" && value.length >= LARGE && isWellFormed && isWellFormed.call(value)) {
        copy[key] = null;
        if (keys === null) {
          keys = [];
          parts = [];
        }
        keys.push(key);
        parts.push(value);
      } else {
        copy[key] = value;
      }
    }
    if (keys === null) return stringify(copy);
    const text = "P" + stringify([keys, copy]);
    bodyParts = parts;
    return text;
  }

  function invoke(command, args) {
    return new Promise(function (resolve, reject) {
      let text;
      let parts = null;
      try {
        if (args instanceof ArrayBuffer) {
          text = bytesBody(new Uint8Array(args));
        } else if (ArrayBuffer.isView(args)) {
          text = bytesBody(new Uint8Array(args.buffer, args.byteOffset, args.byteLength));
        } else {
          text = body(args === undefined ? {} : args);
          parts = bodyParts;
          bodyParts = null;
          if (text === undefined) text = "{}";
        }
      } catch (error) {
        reject(String((error && error.message) || error));
        return;
      }
      const id = nextCall++;
      const name = String(command);
      pending.set(id, { resolve: resolve, reject: reject });
      // The relay takes the parts dispatched before a call as that call's.
      if (parts !== null) {
        for (const part of parts) dispatch.call(doc, new Custom("__framework_ipc_part", { detail: part }));
      }
      dispatch.call(doc, new Custom("__framework_ipc_call", {
        detail: id + ":" + name.length + ":" + name + text,
      }));
    });
  }

  // The large strings of the next reply, dispatched by the relay just before it.
  doc.addEventListener("__framework_ipc_reply_part", function (event) {
    if (typeof event.detail === "string") replyParts.push(event.detail);
  }, true);

  // A reply's detail is "<id>:<flag><JSON>", the flag "1" for success, "0" for failure, or "u"
  // when the native side did not answer. After the flag, "P" and the JSON of [keys, value] mark a
  // value whose large strings came as parts: a key names the member a part fills, null the value
  // itself.
  doc.addEventListener("__framework_ipc_reply", function (event) {
    const detail = event.detail;
    let parts = null;
    if (replyParts.length > 0) {
      parts = replyParts;
      replyParts = [];
    }
    if (typeof detail !== "string") return;
    const colon = detail.indexOf(":");
    const id = +detail.slice(0, colon);
    const call = pending.get(id);
    if (!call) return;
    pending.delete(id);
    const flag = detail.charAt(colon + 1);
    if (flag === "u") {
      call.reject("the application did not answer");
      return;
    }
    let value;
    try {
      if (detail.charAt(colon + 2) === "P") {
        const carried = parse(detail.slice(colon + 3));
        const keys = carried[0];
        value = carried[1];
        if (parts === null || keys.length !== parts.length) throw new Error("the answer lost a part");
        for (let i = 0; i < keys.length; i++) {
          if (keys[i] === null) value = parts[i];
          else value[keys[i]] = parts[i];
        }
      } else {
        value = parse(detail.slice(colon + 2));
      }
    } catch (error) {
      call.reject("invalid answer: " + String(error));
      return;
    }
    if (flag === "1") call.resolve(value);
    else call.reject(value);
  }, true);

  doc.addEventListener("__framework_ipc_event", function (event) {
    if (typeof event.detail !== "string") return;
    let message;
    try {
      message = parse(event.detail);
    } catch (error) {
      return;
    }
    for (const id of message.ids) {
      const entry = listeners.get(id);
      if (!entry || entry.event !== message.event) continue;
      try {
        entry.handler({ event: message.event, id: id, payload: message.payload });
      } catch (error) {
        console.error(error);
      }
    }
  }, true);

  function listen(event, handler) {
    const id = nextListener++;
    const name = String(event);
    listeners.set(id, { event: name, handler: handler });
    return invoke("plugin:event|listen", { event: name, handler: id }).then(function () {
      return function unlisten() {
        if (!listeners.delete(id)) return Promise.resolve();
        return invoke("plugin:event|unlisten", { event: name, id: id });
      };
    }, function (error) {
      listeners.delete(id);
      throw error;
    });
  }

  function emit(event, payload) {
    return invoke("plugin:event|emit", { event: String(event), payload: payload === undefined ? null : payload });
  }

  function emitTo(target, event, payload) {
    return invoke("plugin:event|emit_to", {
      target: String(target), event: String(event), payload: payload === undefined ? null : payload,
    });
  }

  Object.defineProperty(window, NAME, {
    value: Object.freeze({ invoke: invoke, listen: listen, emit: emit, emitTo: emitTo }),
    writable: false,
    configurable: false,
    enumerable: false,
  });
})();
