// ---- The settings form: what the operator changes, and the settings in force for everything else.
//
// One entry per field. A field the operator has not changed follows the settings in force at each
// poll; a field the operator changed keeps what was typed until it is saved. A save sends each
// field's change, or the value in force for a field left alone, so that it never writes back a
// value the operator neither saw nor changed (another tab or the show's console may have changed it
// meanwhile). A new setting joins the form by adding one entry:
//   name    its member in the settings request
//   el      its input (a checkbox's value is its checked state)
//   label   how the change notice names it
//   held(s) the value in force, as the field shows it, from the state document s
//   posted(v, s) what a save sends for the field's value v (s: the settings in force)
//   shown(v) optional: how the change notice writes a value
// The key is special: the bridge never shows it, only its mask. Its field starts empty and stays
// so; left empty, the save sends "" and the bridge keeps the stored key.
const FIELDS = [
  {
    name: "key", el: ui.key, label: "Clé du pont", secret: true,
    held: () => "", posted: (v) => v.trim(),
  },
  {
    name: "universe", el: ui.universe, label: "Univers DMX",
    held: (s) => String(s.universe), posted: (v) => Number(v) || 0,
  },
  {
    name: "address", el: ui.address, label: "Adresse de départ",
    held: (s) => String(s.address), posted: (v) => Number(v) || 1,
  },
  {
    name: "server", el: ui.server, label: "Adresse du serveur",
    held: (s) => s.server, posted: (v) => v.trim(),
  },
  // Not in the state document: "/api/settings" gives it (settingsInForce). Without it, a save leaves
  // the member out and the bridge keeps the rule in force.
  {
    name: "merge", el: ui.merge, label: "Plusieurs consoles sur le même univers",
    held: (s) => s.merge ?? ui.merge.value, posted: (v, s) => (s && s.merge ? v : undefined),
    shown: (v) => MERGE_RULE[v] ?? v,
  },
  {
    name: "silence", el: ui.silence, label: "Si la console se tait",
    held: (s) => s.silence ?? ui.silence.value, posted: (v, s) => (s && s.silence ? v : undefined),
    shown: (v) => SILENCE[v] ?? v,
  },
  {
    name: "silenceSeconds", el: ui.silenceSeconds, label: "Délai si la console se tait (s)",
    held: (s) => (s.silenceSeconds === undefined ? ui.silenceSeconds.value : String(s.silenceSeconds)),
    posted: (v, s) => (s && s.silence && v !== "" ? Number(v) : undefined),
  },
];

const form = {
  inForce: null,   // the last state document that may fill the form
  changes: [],     // what changed elsewhere while the operator was editing: [label, before, after]
  notice: $("form-changed"),
};

const valueOf = (f) => (f.el.type === "checkbox" ? f.el.checked : f.el.value);
function setValue(f, v) {
  if (f.el.type === "checkbox") f.el.checked = !!v;
  else f.el.value = v;
}

// A field is changed when it holds something other than what the page last put there.
// The fields are empty at load, which the page counts as put there: what is typed before the
// first poll is the operator's.
const changed = (f) => valueOf(f) !== f.base;
for (const f of FIELDS) f.base = valueOf(f);
const editing = () => FIELDS.some(changed);

function renderNotice() {
  if (!form.changes.length) { form.notice.hidden = true; return; }
  const lines = form.changes.map(([label, before, after]) => label + "\u00a0: " + before + " → " + after);
  setText(form.notice, "Les réglages ont changé ailleurs pendant votre saisie (autre onglet ou console web du spectacle)\u00a0:\n" +
    lines.join("\n") + "\nVos modifications n’écraseront que les champs que vous avez changés.");
  form.notice.hidden = false;
}

// The settings in force, at each poll. `current`: the document was asked for after the latest save,
// so it shows what that save left.
function followSettings(s, current) {
  if (!current) return;
  const before = form.inForce;
  form.inForce = s;
  const busy = editing();
  if (before && busy) {
    for (const f of FIELDS) {
      const was = f.secret ? before.key : f.held(before);
      const now = f.secret ? s.key : f.held(s);
      if (was !== now) form.changes.push([f.label, (f.shown ?? String)(was || "—"), (f.shown ?? String)(now || "—")]);
    }
  }
  if (!busy) form.changes = [];
  for (const f of FIELDS) {
    if (changed(f)) continue;
    const v = f.held(s);
    setValue(f, v);
    f.base = valueOf(f);
  }
  renderNotice();
}

// The settings request: each field's change, or the value in force; `over` names values decided
// elsewhere (the one-click universe fix). A poll runs first, so that a change made elsewhere a
// moment ago is not written back.
async function settingsBody(over, fromForm) {
  const p = await tick();
  const s = p ? settingsInForce(p) : form.inForce;
  const b = {};
  for (const f of FIELDS) {
    if (f.name in over) b[f.name] = over[f.name];
    else if (fromForm && changed(f)) b[f.name] = f.posted(valueOf(f), s);
    else if (f.secret) b[f.name] = f.posted("", s);
    else b[f.name] = f.posted(s ? f.held(s) : valueOf(f), s);
  }
  return b;
}

// What a save left aside, beside « Réglages enregistrés ».
const leftAsideLine = $("left-aside");

// Posts a settings request. `fromForm`: the form's own submit, after which every field follows the
// settings in force again; the one-click fix and a link's offer leave what is typed in the form. The
// bridge's refusal, or the browser's error, is shown in `errorLine`. True when the bridge took them.
async function save(b, fromForm = false, errorLine = ui.formError) {
  ui.saved.hidden = true;
  ui.formError.hidden = true;
  leftAsideLine.hidden = true;
  errorLine.hidden = true;
  // The count of events in the latest poll (settingsBody runs one just before): the save's own
  // settings event comes after it.
  const before = latest && latest.events ? latest.events.count : null;
  try {
    await api("/api/config", b);
  } catch (e) {
    showLine(errorLine, typeset(e.message));
    return false;
  }
  ui.saved.hidden = false;
  saves += 1;
  if (fromForm) {
    formSaves += 1;
    // Everything follows the settings in force again from the next poll: a value the bridge did
    // not take reappears as the stored one.
    ui.key.value = "";
    for (const f of FIELDS) f.base = valueOf(f);
    form.changes = [];
    renderNotice();
  }
  const p = await tick();
  showLeftAside(before, p && p.events);
  return true;
}

// What the save left aside, and why: the bridge's sentences from the settings event of the save in
// the events document of the poll after it, the latest one since `before` (the count of events
// before it was posted).
function showLeftAside(before, ev) {
  if (before === null || !ev) return;
  const added = ev.events.slice(Math.max(0, ev.events.length - (ev.count - before)));
  const own = added.filter((e) => e.kind === "settings").at(-1);
  showLine(leftAsideLine, own && own.leftAside ? Object.values(own.leftAside).join("\n") : "");
}

ui.form.addEventListener("submit", async (ev) => {
  ev.preventDefault();
  // The network field (network.js) and the start with Windows (session.js) are named only when the
  // operator changed them.
  save({ ...(await settingsBody({}, true)), ...networkChange(), ...sessionChange() }, true);
});
