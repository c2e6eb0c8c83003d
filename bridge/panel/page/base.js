// The bridge refuses every request but a GET unless it carries this header with this value;
// another site's page cannot add it without a pre-flight, which the bridge refuses too.
const TL = "1";
const NAMES = ["Grad.", "Rouge", "Vert", "Bleu", "Effet", "Vitesse", "Mémoire", "Tempo"];
const NO_ANSWER = "Le pont ne répond plus. Relancez l’application.";

let filled = false;
// Counts the accepted saves. A state document asked for before the latest one may show the
// settings from before it, and so must not fill the form.
let saves = 0;

const $ = (id) => document.getElementById(id);
const ui = {
  keyDot: $("key-dot"), keyText: $("key-text"),
  inDot: $("in-dot"), inText: $("in-text"),
  outDot: $("out-dot"), outText: $("out-text"),
  stateError: $("state-error"), channels: $("channels"), ips: $("ips"),
  form: $("settings"), key: $("key"), universe: $("universe"), address: $("address"), server: $("server"),
  saved: $("saved"), formError: $("form-error"), quit: $("quit"),
  offer: $("offer"), offerKey: $("offer-key"), offerUniverse: $("offer-universe"), offerAddress: $("offer-address"),
  offerServer: $("offer-server"), offerWarning: $("offer-warning"), offerWarningLead: $("offer-warning-lead"),
  offerHost: $("offer-host"), offerInstead: $("offer-instead"),
  offerSave: $("offer-save"), offerCancel: $("offer-cancel"), offerError: $("offer-error"), offerHelp: $("offer-help"),
};

async function api(path, body) {
  const init = body === undefined ? {} : {
    method: "POST",
    headers: { "Content-Type": "application/json", "X-TL": TL },
    body: JSON.stringify(body),
  };
  const res = await fetch(path, init);
  const text = await res.text();
  if (!res.ok) throw new Error(text);
  return JSON.parse(text);
}

function ago(s) {
  if (s < 0) return "";
  if (s < 2) return "à l’instant";
  if (s < 60) return "il y a " + Math.round(s) + " s";
  return "il y a " + Math.round(s / 60) + " min";
}

// Writes only on change, so that assistive technology does not hear the same words every second.
function setText(el, text) {
  if (el.textContent !== text) el.textContent = text;
}

function setCell(dot, textEl, cls, text) {
  dot.className = "dot " + cls;
  setText(textEl, text);
}

function showLine(el, text) {
  if (text) { setText(el, text); el.hidden = false; } else { el.hidden = true; }
}

