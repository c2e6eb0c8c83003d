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

// The offered server set against the one the bridge holds, which the first state document tells;
// the offer can be saved only from then on, so that a change of server is always seen first.
function showOfferAgainst(current) {
  if (!offer || offer.against === current) return;
  offer.against = current;
  const wanted = offer.b.server.replace(/\/+$/, "");
  const changed = wanted !== "" && wanted !== current;
  // The built-in address is no choice of the operator's: replacing it is what a first hand-over does.
  const isDefault = current === DEFAULT_SERVER;
  ui.offerChanged.textContent = !changed ? "" : isDefault ? "Remplace l’adresse par défaut (" + current + ")." :
    "Différente de l’adresse actuelle\u00a0: " + current;
  ui.offerChanged.classList.toggle("calm", isDefault);
  ui.offerChanged.hidden = !changed;
  enableOffer();
}

function enableOffer() {
  ui.offerSave.disabled = !(offer && offer.against !== undefined && offer.settled);
}

function closeOffer() {
  offer = null;
  ui.offer.hidden = true;
}

ui.offerSave.addEventListener("click", () => {
  if (!offer || ui.offerSave.disabled) return;
  const b = offer.b;
  closeOffer();
  save(b);
});
ui.offerCancel.addEventListener("click", closeOffer);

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
  offer = { b, against: undefined, settled: false };
  ui.offerKey.textContent = mask(cle) || "(trop courte)";
  ui.offerUniverse.textContent = u || "0";
  ui.offerAddress.textContent = a || "1";
  ui.offerServer.textContent = b.server || "inchangée";
  ui.offerServer.className = b.server ? "" : "same";
  ui.offer.hidden = false;
  // A click meant for the page that opened the link must not land on the button: it takes clicks
  // only a moment after it appears.
  const shown = offer;
  setTimeout(() => {
    shown.settled = true;
    enableOffer();
  }, 600);
}

