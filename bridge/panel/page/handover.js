// The key as the state document shows it: its first 6 bytes, "…" and its last 4; nothing when it
// is shorter than 10 bytes.
function mask(key) {
  const bytes = new TextEncoder().encode(key);
  if (bytes.length < 10) return "";
  const text = (b) => new TextDecoder().decode(b);
  return text(bytes.subarray(0, 6)) + "…" + text(bytes.subarray(bytes.length - 4));
}

// Settings that a link offers, shown until the operator saves or cancels them; null when none.
let offer = null;

// The host part of a server address, as the browser's URL parser reads it (a name in another
// script comes out in its ASCII form, and "user@" is left out): the whole text when it is no URL.
function hostOf(server) {
  try {
    return new URL(server).host || server;
  } catch {
    return server;
  }
}

// What the card says about the server the link names, set against the one in force: null when
// there is nothing to say (no server in the link, or the same one); a calm line when the one in
// force is the built-in address, which is no choice of the operator's (replacing it is what a first
// hand-over does); else the warning shown before the button, with the new host in large type and
// the one it replaces.
function serverNotice(offered, current) {
  const wanted = offered.replace(/\/+$/, "");
  if (wanted === "" || wanted === current) return null;
  if (current === DEFAULT_SERVER) return { calm: "Remplace l’adresse par défaut (" + current + ")." };
  return {
    lead: "Ce lien change le serveur du spectacle\u00a0: la clé et les canaux partiront vers",
    host: hostOf(wanted),
    instead: "au lieu de " + hostOf(current) + " (adresse actuelle\u00a0: " + current + ")",
  };
}

// The offered server set against the one the bridge holds, which the state documents tell; the
// offer can be saved only from the first of them on, so that a change of server is always seen first.
function showOfferAgainst(current) {
  if (!offer || offer.against === current) return;
  offer.against = current;
  const notice = serverNotice(offer.b.server, current);
  showLine(ui.offerCalm, notice?.calm);
  ui.offerWarning.hidden = !notice || !!notice.calm;
  if (notice && !notice.calm) {
    ui.offerWarningLead.textContent = notice.lead;
    ui.offerHost.textContent = notice.host;
    ui.offerInstead.textContent = notice.instead;
  }
  updateOfferButton();
}

// Any web page can open the hand-over link, in a window placed where the operator is about to
// click. As browsers do for their own permission prompts, the button takes only a press that is
// plainly the operator's: the page has been visible and focused for a second, and since the button
// became active the pointer has moved onto it, or the operator has reached it with the Tab key and
// pressed Enter or Space there.
const ACTIVE_AFTER_MS = 1000;
const press = {
  activeSince: null,   // performance.now() since when the page has been visible and focused
  timer: 0,
  armed: false,        // the button is active: the offer is ready and the page active long enough
  pointerOn: false,    // the pointer has moved on the button since it became active
  tabAt: -Infinity,    // the last press of the Tab key
  tabFocus: false,     // the button got its focus from the Tab key since it became active
  keyDown: false,      // Enter or Space went down on the button while it had that focus
};

const pageActive = () => document.visibilityState === "visible" && document.hasFocus();
const activeLongEnough = () =>
  pageActive() && press.activeSince !== null && performance.now() - press.activeSince >= ACTIVE_AFTER_MS;

function watchActivity() {
  if (!pageActive()) {
    press.activeSince = null;
  } else if (press.activeSince === null) {
    press.activeSince = performance.now();
    clearTimeout(press.timer);
    press.timer = setTimeout(updateOfferButton, ACTIVE_AFTER_MS + 20);
  }
  updateOfferButton();
}

function updateOfferButton() {
  const ready = !!offer && offer.against !== undefined && activeLongEnough();
  if (ready !== press.armed) {
    press.armed = ready;
    press.pointerOn = false;
    press.tabFocus = false;
    press.keyDown = false;
  }
  ui.offerSave.disabled = !ready;
}

window.addEventListener("focus", watchActivity);
window.addEventListener("blur", watchActivity);
document.addEventListener("visibilitychange", watchActivity);
document.addEventListener("keydown", (ev) => { if (ev.key === "Tab") press.tabAt = performance.now(); }, true);

ui.offerSave.addEventListener("pointermove", (ev) => {
  if (press.armed && ev.isTrusted && (ev.movementX !== 0 || ev.movementY !== 0)) press.pointerOn = true;
});
// A finger or a pen has no hover: one that comes down on the active button has come onto it.
ui.offerSave.addEventListener("pointerdown", (ev) => {
  if (press.armed && ev.isTrusted && ev.pointerType !== "mouse") press.pointerOn = true;
});
ui.offerSave.addEventListener("pointerleave", () => { press.pointerOn = false; });
ui.offerSave.addEventListener("focus", () => {
  press.tabFocus = press.armed && performance.now() - press.tabAt < 100;
});
ui.offerSave.addEventListener("blur", () => { press.tabFocus = false; press.keyDown = false; });
ui.offerSave.addEventListener("keydown", (ev) => {
  press.keyDown = (ev.key === "Enter" || ev.key === " ") && ev.isTrusted && !ev.repeat && press.tabFocus && activeLongEnough();
});

ui.offerSave.addEventListener("click", (ev) => {
  if (!offer || offer.posting || ui.offerSave.disabled) return;
  // A click made with the keyboard carries no pointer detail.
  const byKey = ev.detail === 0;
  const counted = ev.isTrusted && press.armed && activeLongEnough() && (byKey ? press.keyDown : press.pointerOn);
  press.keyDown = false;
  if (!counted) {
    showLine(ui.offerHelp, byKey
      ? "Pour enregistrer au clavier, atteignez le bouton avec la touche Tab, puis appuyez sur Entrée."
      : "Amenez le pointeur sur le bouton, puis cliquez.");
    return;
  }
  saveOffer();
});
ui.offerCancel.addEventListener("click", closeOffer);

// The card stays, with the bridge's answer beside its buttons, until the bridge has taken the
// settings or the operator cancels.
async function saveOffer() {
  const shown = offer;
  shown.posting = true;
  ui.offerHelp.hidden = true;
  const ok = await save(shown.b, false, ui.offerError);
  shown.posting = false;
  if (ok && offer === shown) closeOffer();
}

function closeOffer() {
  offer = null;
  ui.offer.hidden = true;
  ui.offerError.hidden = true;
  ui.offerHelp.hidden = true;
  updateOfferButton();
}

// The show's web console hands the key over in the fragment, which never reaches a server; it is
// taken off the address bar and out of the history before anything else happens. Any web page can
// open such a link, so nothing is saved until the operator confirms what it carries.
function handOver() {
  const q = new URLSearchParams(location.hash.slice(1));
  const cle = q.get("cle");
  if (!cle) return;
  const u = q.get("u");
  const a = q.get("a");
  const b = {
    key: cle,
    universe: u ? Number(u) : 0,
    address: a ? Number(a) : 1,
    server: q.get("s") ?? "",
  };
  history.replaceState(null, "", location.pathname);
  offer = { b, against: undefined, posting: false };
  ui.offerKey.textContent = mask(cle) || "(trop courte)";
  ui.offerUniverse.textContent = u || "0";
  ui.offerAddress.textContent = a || "1";
  ui.offerServer.textContent = b.server || "inchangée";
  ui.offerServer.className = b.server ? "" : "same";
  ui.offer.hidden = false;
  watchActivity();
}
