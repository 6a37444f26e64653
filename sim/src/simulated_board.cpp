#include "simulated_board.h"

#include "disk_commands.h"
#include "sensor_commands.h"

namespace sentrim::sim {

namespace {

board::BoardServerOptions withSources(SimulatedBoardOptions options, SimulatedParts& parts) {
    options.sources = parts.sources();
    return options;
}

}  // namespace

std::vector<board::ControlVerb> simulatedPartsVerbs(SimulatedParts& parts) {
    return {{"sensor", "sensor show | temp | fan | volt | raw | refuse | clear ...",
             [&parts](board::BoardServerState&, const board::ControlLine& line) {
                 return executeSensorCommand(parts.sensors, line.words);
             }},
            {"disk", "disk list | add | remove | identify | version | temperature | attributes",
             [&parts](board::BoardServerState&, const board::ControlLine& line) {
                 return executeDiskCommand(parts, line.text);
             }}};
}

SimulatedBoard::SimulatedBoard(SimulatedBoardOptions options)
    : detail::PartsHolder(options.scenario), BoardServer(withSources(std::move(options), parts)) {
    for (board::ControlVerb& verb : simulatedPartsVerbs(parts)) {
        addVerb(std::move(verb));
    }
}

void SimulatedBoard::withParts(const std::function<void(SimulatedParts&)>& action) {
    withState([&](board::BoardServerState&) { action(parts); });
}

}  // namespace sentrim::sim
