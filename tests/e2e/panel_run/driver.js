// Drives the test panel the way a person would: presses its buttons one after another and reads
// the answer shown beside each. Posts what it read to /_report, then opens a window titled
// "panel driven", the sign for the test on the display that the report is in.
//
// A sign-out everywhere brings the shell back to the start page, which runs this script again; what
// was read so far waits in the window's name, which outlives that navigation and the clearing of
// the page's data.
(async function () {
  const PREFIX = "panel-driver:";
  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  async function press(id, timeout = 30000) {
    const out = document.getElementById("a-" + id);
    delete out.dataset.state;
    document.getElementById("b-" + id).click();
    for (const end = Date.now() + timeout; out.dataset.state !== "done";) {
      if (Date.now() > end) return "no answer within " + timeout + " ms";
      await sleep(20);
    }
    return out.className + " " + out.textContent;
  }
  async function finish(seen) {
    seen.signinEnd = await press("signin-state");
    await fetch("/_report", { method: "POST", body: JSON.stringify(seen) });
    await window.__KOVRA__.invoke("kovra_open_window", {
      url: location.origin + "/app/lorvane/panel-window.html", label: "kovra-driven", title: "panel driven",
      width: 480, height: 360 });
  }

  if (window.name.startsWith(PREFIX)) {
    const seen = JSON.parse(window.name.slice(PREFIX.length));
    window.name = "panel-driver-done";
    seen.backAt = location.href;
    await finish(seen);
    return;
  }
  if (window.name === "panel-driver-done") return;

  const seen = { step: "panel", address: location.href, desktop: window.__KOVRA_DESKTOP__ === true };
  seen.ttsAvailable = await press("tts-available");
  seen.speakEnglish = await press("speak-en");
  seen.speakPersian = await press("speak-fa");
  seen.ttsStop = await press("tts-stop");
  seen.signinBefore = await press("signin-state");
  seen.signin = await press("signin");
  seen.signinAfter = await press("signin-state");
  seen.update = await press("update");
  seen.updateBar = document.getElementById("update-progress").value;
  seen.updateEvent = document.getElementById("update-event").textContent;
  seen.openWindow = await press("open-window");
  for (const end = Date.now() + 10000; Date.now() < end;) {
    seen.windows = await press("windows");
    if (seen.windows.includes("kovra-panel")) break;
    await sleep(100);
  }
  window.name = PREFIX + JSON.stringify(seen);
  seen.signout = await press("signin-forget");
  window.name = PREFIX + JSON.stringify(seen);
  // The shell's sign-out watcher shows the start page within about 1.5 s; without it, go on here.
  await sleep(10000);
  if (!window.name.startsWith(PREFIX)) return;
  window.name = "panel-driver-done";
  seen.backAt = null;
  await finish(seen);
})().catch(function (error) {
  fetch("/_report", { method: "POST", body: JSON.stringify({ step: "driver-error", error: String(error) }) });
});
