// The server-function invoker: builds one card per published method from the catalogue data of
// the generated REST client (RostermarkRest.methods), with an input per parameter and an invoke
// button, and shows the answer both as fields (a result record's fields, messages with their
// line breaks) and as the text the service sent. Element ids: method-<Name>,
// param-<Name>-<Parameter>, invoke-<Name>, status-<Name>, fields-<Name>, result-<Name>; a result
// element's data-state tells "pending", "done" or "error"; a status badge's data-ok is "true"
// only for HTTP 200 with no FResultCode other than 0.
//
// The client-ID helper (#clid-helper) asks for a SID and computes the client ID from the salts
// typed into the page: SHA-256 (WebCrypto) of LeadingSalt + SID + TrailingSalt as UTF-16LE. The
// salts are used in this page only: never sent, never stored.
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

  // The answer as [name, value] pairs: a result record's fields, a plain result's values, or the
  // error text of a failed call; [] when the text is no JSON answer.
  function answerFields(text) {
    var parsed;
    try {
      parsed = JSON.parse(text);
    } catch (e) {
      return [];
    }
    if (parsed && typeof parsed.error === "string") return [["error", parsed.error]];
    if (!parsed || !Array.isArray(parsed.result)) return [];
    var first = parsed.result[0];
    if (first && typeof first === "object" && first.fields && typeof first.fields === "object") {
      return Object.keys(first.fields).map(function (name) {
        return [name, first.fields[name]];
      });
    }
    return parsed.result.map(function (value) {
      return ["result", value];
    });
  }

  // FResultCode among the fields; 0 when there is none (a plain result).
  function resultCodeOf(pairs) {
    for (var i = 0; i < pairs.length; i++) {
      if (pairs[i][0] === "FResultCode") return Number(pairs[i][1]);
    }
    return 0;
  }

  function showFields(list, pairs) {
    list.textContent = "";
    pairs.forEach(function (pair) {
      list.appendChild(element("dt", {}, pair[0]));
      var value = pair[1];
      list.appendChild(element("dd", {}, typeof value === "string" ? value : JSON.stringify(value)));
    });
  }

  function utf16le(text) {
    var bytes = new Uint8Array(text.length * 2);
    for (var i = 0; i < text.length; i++) {
      var unit = text.charCodeAt(i);
      bytes[2 * i] = unit & 0xff;
      bytes[2 * i + 1] = unit >> 8;
    }
    return bytes;
  }

  function hex(buffer) {
    return Array.prototype.map
      .call(new Uint8Array(buffer), function (b) {
        return (b < 16 ? "0" : "") + b.toString(16);
      })
      .join("");
  }

  function startClientIdHelper() {
    var button = document.getElementById("clid-compute");
    if (!button) return;
    var output = document.getElementById("clid-output");
    button.addEventListener("click", function () {
      var leading = document.getElementById("clid-leading").value;
      var trailing = document.getElementById("clid-trailing").value;
      output.setAttribute("data-state", "pending");
      output.textContent = "\u2026";
      if (!window.crypto || !window.crypto.subtle) {
        output.setAttribute("data-state", "error");
        output.textContent = "This browser offers no SHA-256 here (open the page as http://localhost).";
        return;
      }
      RostermarkRest.invoke("SID", [])
        .then(function (answer) {
          var pairs = answerFields(answer.text);
          var sid = "";
          pairs.forEach(function (pair) {
            if (pair[0] === "FSID") sid = pair[1];
          });
          if (!sid) throw new Error("No SID: " + answer.text);
          return window.crypto.subtle.digest("SHA-256", utf16le(leading + sid + trailing));
        })
        .then(function (digest) {
          var clid = hex(digest);
          output.textContent = clid;
          output.setAttribute("data-state", "done");
          // Every client-ID argument of the page takes it.
          document.querySelectorAll("input[name='CLID']").forEach(function (input) {
            input.value = clid;
          });
        })
        .catch(function (error) {
          output.setAttribute("data-state", "error");
          output.textContent = String(error && error.message ? error.message : error);
        });
    });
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
    var answerBox = element("div", { class: "answer" });
    var fields = element("dl", { class: "fields", id: "fields-" + method.name });
    var result = element("pre", { class: "result", id: "result-" + method.name });
    answerBox.appendChild(fields);
    answerBox.appendChild(result);
    card.appendChild(answerBox);

    button.addEventListener("click", function () {
      button.disabled = true;
      result.setAttribute("data-state", "pending");
      result.textContent = "\u2026";
      fields.textContent = "";
      status.textContent = "";
      status.removeAttribute("data-ok");
      var args = inputs.map(function (input) {
        return input.value;
      });
      RostermarkRest.invoke(method.name, args)
        .then(function (answer) {
          var shown = answerFields(answer.text);
          status.textContent = String(answer.status);
          status.setAttribute("data-ok", String(answer.status === 200 && resultCodeOf(shown) === 0));
          result.setAttribute("data-state", answer.error === null ? "done" : "error");
          result.textContent = answer.text;
          showFields(fields, shown);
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

    startClientIdHelper();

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
