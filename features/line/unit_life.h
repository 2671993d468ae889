// The life of one unit under test, as one small state machine:
//
//   waiting ──deliberate action──▶ running ──ending──▶ ended ──▶ judged ──▶ recorded ──▶ waiting
//
// Only the unit's own device moves it (the one plugged in or, when none was, the first to
// report; never a station device or a scanner). Movement, the report rate it gives and a
// fraction of a wheel notch are measured while waiting, and never begin a unit: the operator
// moves the mouse to reach Quit or the Log, and after a unit, before unplugging it. The action
// that ends a unit (the left+right chord, a click on Quit, Alt+F4) is taken back before it is
// judged, and so is a click on the window's own controls.
#pragma once

#include <optional>

enum class unit_stage { waiting, running, ended, judged, recorded };

enum class unit_event {
    measured,          // a report of the unit's device that is no deliberate action
    deliberate_action, // a press, a key, a whole wheel notch or tilt step, a stroke along the jig
    named,             // a serial scanned or given for the unit
    ended,             // the chord, Quit, Alt+F4, the device unplugged, the program ending
    // Nothing done on purpose is left: the press was a click on a control, or the ending
    // action was all there was, or the unit was the first scan of a keyboard that is a scanner.
    undone,
    judged,   // its findings and outcome are made, once
    recorded, // the record is handed to the writer
    next,     // the screen is cleared for the next unit
};

struct unit_step {
    unit_stage from;
    unit_event event;
    unit_stage to;
};

// Every move a unit can make; anything else leaves it where it is.
inline constexpr unit_step unit_steps[] = {
    {unit_stage::waiting, unit_event::measured, unit_stage::waiting},
    {unit_stage::waiting, unit_event::named, unit_stage::waiting},
    {unit_stage::waiting, unit_event::deliberate_action, unit_stage::running},
    // A unit named by its serial, on a device plugged in for it, is recorded though nothing on
    // it worked.
    {unit_stage::waiting, unit_event::ended, unit_stage::ended},
    {unit_stage::running, unit_event::measured, unit_stage::running},
    {unit_stage::running, unit_event::deliberate_action, unit_stage::running},
    {unit_stage::running, unit_event::named, unit_stage::running},
    {unit_stage::running, unit_event::ended, unit_stage::ended},
    {unit_stage::running, unit_event::undone, unit_stage::waiting},
    {unit_stage::ended, unit_event::judged, unit_stage::judged},
    // Nothing done on purpose and nobody named it: nothing to record.
    {unit_stage::ended, unit_event::next, unit_stage::waiting},
    {unit_stage::judged, unit_event::recorded, unit_stage::recorded},
    {unit_stage::recorded, unit_event::next, unit_stage::waiting},
};

constexpr std::optional<unit_stage> next_stage(unit_stage from, unit_event event) {
    for (const unit_step& s : unit_steps)
        if (s.from == from && s.event == event)
            return s.to;
    return std::nullopt;
}
