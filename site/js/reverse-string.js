// The reverse-string form of the start page: sends the text to ReverseString through the
// generated REST client and shows the answer. The result element's data-state tells
// "pending", "done" or "error".
(function () {
  "use strict";

  function start() {
    var form = document.getElementById("reverse-form");
    var input = document.getElementById("reverse-input");
    var button = document.getElementById("reverse-button");
    var result = document.getElementById("reverse-result");

    function show(state, text) {
      result.setAttribute("data-state", state);
      result.textContent = text;
    }

    if (typeof RostermarkRest === "undefined" || !RostermarkRest.TServerMonitor) {
      show("error", "The REST client script could not be loaded.");
      button.disabled = true;
      return;
    }
    RostermarkRest.baseUrl = document.body.getAttribute("data-urlpath") || "";
    var monitor = new RostermarkRest.TServerMonitor();

    form.addEventListener("submit", function (event) {
      event.preventDefault();
      button.disabled = true;
      show("pending", "\u2026");
      monitor
        .ReverseString(input.value)
        .then(function (reversed) {
          show("done", reversed);
        })
        .catch(function (error) {
          show("error", "The call failed: " + error.message);
        })
        .then(function () {
          button.disabled = false;
        });
    });
  }

  if (document.readyState === "loading") {
    document.addEventListener("DOMContentLoaded", start);
  } else {
    start();
  }
})();
