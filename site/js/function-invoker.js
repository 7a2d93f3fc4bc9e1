// The server-function invoker: builds one card per published method from the catalogue data of
// the generated REST client (RostermarkRest.methods), with an input per parameter and an invoke
// button, and shows the answer text as the service sent it. Element ids: method-<Name>,
// param-<Name>-<Parameter>, invoke-<Name>, status-<Name>, result-<Name>; a result element's
// data-state tells "pending", "done" or "error".
(function () {
  "use strict";

  function element(tag, attributes, text) {
    var node = document.createElement(tag);
    for (var name in attributes) {
      if (Object.prototype.hasOwnProperty.call(attributes, name)) node.setAttribute(name, attributes[name]);
    }
    if (text !== undefined) node.textContent = text;
    return node;
  }

  function methodCard(method) {
    var card = element("section", { class: "card method", id: "method-" + method.name });
    card.appendChild(element("h3", {}, method.name));
    var signature = method.params
      .map(function (p) {
        return p.name + ": " + p.type;
      })
      .join(", ");
    card.appendChild(element("p", { class: "signature" }, "(" + signature + ") \u2192 " + method.result));

    var inputs = [];
    if (method.params.length > 0) {
      var params = element("div", { class: "params" });
      method.params.forEach(function (p) {
        var id = "param-" + method.name + "-" + p.name;
        params.appendChild(element("label", { for: id }, p.name));
        var input = element("input", { type: "text", id: id, name: p.name, autocomplete: "off" });
        if (p.type === "integer") input.setAttribute("inputmode", "numeric");
        params.appendChild(input);
        inputs.push(input);
      });
      card.appendChild(params);
    }

    var actions = element("div", { class: "actions" });
    var button = element("button", { type: "button", id: "invoke-" + method.name }, "Invoke");
    var status = element("span", { class: "status", id: "status-" + method.name });
    actions.appendChild(button);
    actions.appendChild(status);
    card.appendChild(actions);
    var result = element("pre", { class: "result", id: "result-" + method.name });
    card.appendChild(result);

    button.addEventListener("click", function () {
      button.disabled = true;
      result.setAttribute("data-state", "pending");
      result.textContent = "\u2026";
      status.textContent = "";
      status.removeAttribute("data-ok");
      var args = inputs.map(function (input) {
        return input.value;
      });
      RostermarkRest.invoke(method.name, args)
        .then(function (answer) {
          status.textContent = String(answer.status);
          status.setAttribute("data-ok", String(answer.error === null));
          result.setAttribute("data-state", answer.error === null ? "done" : "error");
          result.textContent = answer.text;
        })
        .catch(function (error) {
          status.textContent = "no answer";
          status.setAttribute("data-ok", "false");
          result.setAttribute("data-state", "error");
          result.textContent = String(error && error.message ? error.message : error);
        })
        .then(function () {
          button.disabled = false;
          document.getElementById("session-id").textContent = RostermarkRest.sessionId() || "none";
        });
    });
    return card;
  }

  function start() {
    var list = document.getElementById("methods");
    list.textContent = "";
    if (typeof RostermarkRest === "undefined" || !Array.isArray(RostermarkRest.methods)) {
      list.appendChild(element("p", { class: "result", "data-state": "error" },
                               "The REST client script could not be loaded."));
      return;
    }
    RostermarkRest.baseUrl = document.body.getAttribute("data-urlpath") || "";
    RostermarkRest.methods.forEach(function (method) {
      list.appendChild(methodCard(method));
    });

    var filter = document.getElementById("method-filter");
    filter.addEventListener("input", function () {
      var wanted = filter.value.trim().toLowerCase();
      RostermarkRest.methods.forEach(function (method) {
        var card = document.getElementById("method-" + method.name);
        card.hidden = wanted !== "" && method.name.toLowerCase().indexOf(wanted) < 0;
      });
    });
  }

  if (document.readyState === "loading") {
    document.addEventListener("DOMContentLoaded", start);
  } else {
    start();
  }
})();
