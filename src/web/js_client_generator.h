// The JavaScript client of the REST interface, made from the method catalogue.
//
// GenerateClientScript() returns the text of js/serverfunctions.js: one client function per
// published method of TServerMonitor (so publishing a method publishes its client function with
// no further edit), and the catalogue itself as data (RostermarkRest.methods) for the invoker
// page. The script calls GET /datasnap/rest/TServerMonitor/<Method>/<arg>... with fetch, keeps
// the REST session identifier from the "Pragma" answer header, and sends it back on later calls.
//
// Throws Exception when a catalogue name cannot stand as a JavaScript identifier (a programming
// error in the catalogue, caught by the unit tests). Pure; safe on any thread.
#pragma once

#include <string>

namespace rostermark::web {

std::string GenerateClientScript();

}  // namespace rostermark::web
