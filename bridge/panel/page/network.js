// ---- The network the desk is heard on (« Réseau de la console »): the choices and the setting in
// force come from "/api/settings", which each poll (status.js) hands here; the field follows them
// until the operator changes it, and a save sends it only then.

const net = { field: $("network"), missing: $("network-missing") };
// The value of `formSaves` when the operator changed the field; -1 while the field follows the bridge.
let networkTouched = -1;
// The last choice in force, for the notice when the bridge does not answer.
let networkInForce = null;

const networkLabel = (n) => n.name + " · " + n.address;
const networkValue = (n) => (n ? JSON.stringify({ name: n.name, address: n.address }) : "");

// `asked`: the value of `formSaves` when the document was asked for. One asked after a form save
// that followed the operator's change shows that change in force.
function renderNetwork(st, asked) {
  if (networkTouched >= 0 && asked > networkTouched) networkTouched = -1;
  const chosen = st.network;
  networkInForce = chosen;
  const options = [{ value: "", text: "Tous les réseaux" }].concat(st.networks.map((n) => ({ value: networkValue(n), text: networkLabel(n) })));
  // A chosen network that is not there stays in the list, said absent, so that the field shows it.
  if (chosen && !options.some((o) => o.value === networkValue(chosen)))
    options.push({ value: networkValue(chosen), text: networkLabel(chosen) + " (absent)" });
  const keep = networkTouched >= 0 ? net.field.value : networkValue(chosen);
  const same = net.field.options.length === options.length &&
    options.every((o, i) => net.field.options[i].value === o.value && net.field.options[i].text === o.text);
  if (!same) {
    net.field.replaceChildren(...options.map((o) => new Option(o.text, o.value)));
  }
  net.field.value = options.some((o) => o.value === keep) ? keep : "";
  showLine(net.missing, chosen && !chosen.present
    ? "Le réseau de la console «\u00a0" + networkLabel(chosen) + "\u00a0» n’est pas sur cet ordinateur en ce moment : " +
      "le pont n’écoute aucun autre réseau et attend son retour."
    : "");
}

// The member a save sends: the field's choice when the operator changed it, else nothing.
function networkChange() {
  if (networkTouched < 0) return {};
  return { network: net.field.value ? JSON.parse(net.field.value) : {} };
}

net.field.addEventListener("change", () => { networkTouched = formSaves; });
