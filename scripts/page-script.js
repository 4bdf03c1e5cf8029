// The shell's own page script. It runs at document start in the top frame of every page of the
// shell's windows, before the page's own scripts, right after the globals window.__KV_PANEL_URL
// (the window's panel address) and, in the main window, window.__KV_BOOT_LANG.
//
// Two independent parts, each with a once-guard of its own:
// - the speech bridge turns the panel's "kovra.tts.*" window messages into calls of the shell's
//   speech commands through the framework's page API (window.__KOVRA__.invoke);
// - the scope guard sends a top-level page that strayed to the platform's launcher entry back to
//   the panel address, with two limits that stop endless bouncing.
//
// The script must never break the page it runs in, so every step that can fail is caught.
(function () {
  "use strict";

  // The platform's registrable domain; the program writes the configured value here, as a string
  // literal in place of the quoted placeholder.
  const PLATFORM_DOMAIN = "@LORVANE_PLATFORM_DOMAIN@";

  // Taken now, before any page script runs, so that a page replacing these globals later does
  // not change how the script behaves.
  const PromiseCtor = Promise;
  const URLCtor = URL;
  const parseJson = JSON.parse;
  const stringifyJson = JSON.stringify;
  const now = Date.now;

  // ---------------------------------------------------------------------------------------------
  // Speech bridge.
  (function () {
    try {
      if (window.__KOVRA_DESKTOP_BRIDGE_INSTALLED__) return;
      window.__KOVRA_DESKTOP_BRIDGE_INSTALLED__ = true;
      window.__KOVRA_DESKTOP__ = true;
    } catch (error) {
      return;
    }

    // Counted in UTF-16 code units, as string length counts.
    const MAX_TEXT = 400;
    const DEFAULT_LANG = "fa-IR";
    const DEFAULT_RATE = 1.0;
    const MAX_RATE = 2;

    // Per page load: whether the engine was asked for yet, and what it answered.
    let probed = false;
    let available = false;

    function ignore() {}

    // The framework's invoke, or null when the page API is missing, the call throws or it gives
    // no promise. The API is looked up at each call, since the framework may add it after us.
    function invoke(name, args) {
      try {
        const api = window.__KOVRA__;
        if (!api || typeof api.invoke !== "function") return null;
        const pending = api.invoke(name, args);
        if (!pending || typeof pending.then !== "function") return null;
        return pending;
      } catch (error) {
        return null;
      }
    }

    // Starts a command whose outcome does not matter; a rejection is swallowed, not reported.
    function fire(name, args) {
      const pending = invoke(name, args);
      if (pending) {
        try {
          pending.then(ignore, ignore);
        } catch (error) {
          // A broken promise is as good as a rejected one.
        }
      }
    }

    // The document's own origin, as message events spell it: "null" for a page served sandboxed,
    // whatever its address says.
    let ownOrigin = null;
    try {
      ownOrigin = typeof window.origin === "string" ? window.origin : String(window.location.origin);
    } catch (error) {
      ownOrigin = null;
    }

    // Messages are answered for the page's own origin, the platform's domain and its
    // sub-domains, and the local host. An origin that does not parse (such as "null") is trusted
    // only when it is the page's own.
    function isTrustedOrigin(origin) {
      try {
        if (ownOrigin !== null && origin === ownOrigin) return true;
        const host = new URLCtor(origin).hostname;
        return host === PLATFORM_DOMAIN || host.endsWith("." + PLATFORM_DOMAIN) ||
          host === "localhost" || host === "127.0.0.1";
      } catch (error) {
        return false;
      }
    }

    // Promise of whether native speech is there. Only the first call asks the shell; while that
    // question is open, later calls answer false at once.
    function probeNativeTts() {
      if (probed) return PromiseCtor.resolve(available);
      probed = true;
      const pending = invoke("tts_available", {});
      if (!pending) {
        available = false;
        return PromiseCtor.resolve(false);
      }
      return PromiseCtor.resolve(pending).then(
        function (value) {
          available = !!value;
          return available;
        },
        function () {
          available = false;
          return false;
        });
    }

    // The first MAX_TEXT code units; a high surrogate left alone at the cut is dropped, so an
    // emoji at the limit does not leave an invalid text.
    function cutText(text) {
      if (text.length <= MAX_TEXT) return text;
      let end = MAX_TEXT;
      const last = text.charCodeAt(end - 1);
      if (last >= 0xd800 && last <= 0xdbff) end -= 1;
      return text.slice(0, end);
    }

    function speak(data) {
      const text = typeof data.text === "string" ? cutText(data.text).trim() : "";
      if (text === "") return;
      const lang = typeof data.lang === "string" ? data.lang : DEFAULT_LANG;
      const rate = typeof data.rate === "number" && data.rate > 0 && data.rate <= MAX_RATE ? data.rate : DEFAULT_RATE;
      probeNativeTts().then(function (ok) {
        // Without native speech the page keeps its own speech output.
        if (ok) fire("tts_speak", { text: text, lang: lang, rate: rate });
      }, ignore);
    }

    function stop() {
      // No probe here: a stop before any speech has nothing to stop.
      if (available) fire("tts_stop", {});
    }

    function ping(event) {
      const source = event.source;
      const origin = event.origin;
      probeNativeTts().then(function (ok) {
        if (!ok) return;
        try {
          const target = source || window;
          target.postMessage({ type: "kovra.tts.pong" }, origin === "null" ? "*" : origin);
        } catch (error) {
          // The sender may be gone or refuse the message; the page then keeps its own speech.
        }
      }, ignore);
    }

    function onMessage(event) {
      try {
        const data = event.data;
        if (!data) return;
        const type = data.type;
        if (typeof type !== "string" || type.indexOf("kovra.tts.") !== 0) return;
        if (!isTrustedOrigin(event.origin)) return;
        if (type === "kovra.tts.speak") speak(data);
        else if (type === "kovra.tts.stop") stop();
        else if (type === "kovra.tts.ping") ping(event);
      } catch (error) {
        // Never let a message break the page.
      }
    }

    try {
      window.addEventListener("message", onMessage);
    } catch (error) {
      // Without a listener the bridge stays silent and the page keeps its own speech.
    }
  })();

  // ---------------------------------------------------------------------------------------------
  // Scope guard.
  (function () {
    // Query keys of the sign-in and hand-off routes: a launcher address carrying one is on its
    // way somewhere and is left alone.
    const KEEP_PARAMS = ["auth", "next", "redirect", "share", "kovra_sso", "signin", "login", "ticket"];
    const LAUNCHER_PATHS = ["", "/", "/index.html", "/index.htm", "/home"];
    // This panel may show any page, so a window on it is never guarded.
    const EXEMPT_PANEL = "/app/browser";
    const BOUNCE_KEY = "kovra.scope.bounce";
    const BOUNCE_WINDOW_MS = 15000;
    const MAX_BOUNCES = 3;
    const MAX_ADDRESS_BOUNCES = 2;

    function isLauncherPath(path) {
      return LAUNCHER_PATHS.indexOf(path) >= 0;
    }

    // "/app/<name>" for a path that begins with "/app/" and a non-empty name, else null.
    function ownPanelPath(path) {
      const match = /^\/app\/([^/]+)/.exec(path);
      return match ? "/app/" + match[1] : null;
    }

    // The address to send the page back to, or "" to leave it alone. Pure: it reads nothing but
    // its arguments.
    function scopeTarget(start, here, referrer) {
      try {
        let startUrl;
        let hereUrl;
        try {
          startUrl = new URLCtor(String(start));
          hereUrl = new URLCtor(String(here));
        } catch (error) {
          return "";
        }
        // An opaque origin ("null") is never the same as another.
        if (startUrl.origin === "null" || startUrl.origin !== hereUrl.origin) return "";
        const panel = ownPanelPath(startUrl.pathname);
        if (panel === null || panel === EXEMPT_PANEL) return "";
        const path = hereUrl.pathname;
        if (path === panel || path.indexOf(panel + "/") === 0) return "";
        for (let i = 0; i < KEEP_PARAMS.length; i++) {
          if (hereUrl.searchParams.has(KEEP_PARAMS[i])) return "";
        }
        if (isLauncherPath(path)) return startUrl.href;
        if (typeof referrer === "string" && referrer !== "") {
          let referrerUrl = null;
          try {
            referrerUrl = new URLCtor(referrer);
          } catch (error) {
            referrerUrl = null;
          }
          if (referrerUrl && referrerUrl.origin === startUrl.origin && isLauncherPath(referrerUrl.pathname)) {
            return startUrl.href;
          }
        }
        return "";
      } catch (error) {
        return "";
      }
    }

    // The count of earlier bounces that still matter, from session storage. Throws when session
    // storage cannot be used or holds a value that is not JSON.
    function storedBounces(storage) {
      const raw = storage.getItem(BOUNCE_KEY);
      if (raw === null) return 0;
      const record = parseJson(raw);
      if (record && typeof record === "object" && typeof record.t === "number" &&
          now() - record.t < BOUNCE_WINDOW_MS && typeof record.n === "number") {
        return record.n | 0;
      }
      return 0;
    }

    // Bounces counted in the address instead, for when session storage is not usable.
    function bounceByAddress(here, target) {
      const match = /[?&]kvb=(\d*)/.exec(here);
      const seen = match && match[1] !== "" ? parseInt(match[1], 10) : 0;
      if (seen >= MAX_ADDRESS_BOUNCES) return;
      const next = new URLCtor(target);
      next.searchParams.set("kvb", String(seen + 1));
      window.location.replace(next.href);
    }

    try {
      if (window.__KV_SCOPE_GUARD__) return;
      window.__KV_SCOPE_GUARD__ = true;
      window.__kvScopeTarget = scopeTarget;
    } catch (error) {
      return;
    }

    try {
      if (window.self !== window.top) return;
      const start = window.__KV_PANEL_URL;
      if (typeof start !== "string" || start === "") return;
      const here = String(window.location.href);
      let referrer = "";
      try {
        referrer = String(document.referrer || "");
      } catch (error) {
        referrer = "";
      }
      const target = scopeTarget(start, here, referrer);
      if (target === "") return;

      try {
        const storage = window.sessionStorage;
        const count = storedBounces(storage);
        if (count >= MAX_BOUNCES) return;
        storage.setItem(BOUNCE_KEY, stringifyJson({ n: count + 1, t: now() }));
        window.location.replace(target);
      } catch (error) {
        try {
          bounceByAddress(here, target);
        } catch (ignored) {
          // Leave the page where it is.
        }
      }
    } catch (error) {
      // Leave the page where it is.
    }
  })();
})();
