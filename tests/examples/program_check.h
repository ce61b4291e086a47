// Reads the operator calls of an HDevelop program or a HALCON/C++ program
// and holds each against the host's signature of that operator: how many
// iconic inputs, iconic outputs, control inputs and control outputs it has,
// in that order, and what kind of value each control input takes. A swapped
// argument shows as a value of the wrong kind in a slot (a frame-grabber
// handle where the data goes, a number where a parameter name goes), a
// missing or extra one as a count that does not fit.
#pragma once

#include <string>
#include <vector>

namespace examples {

// One thing wrong with one line.
struct Finding {
  int line = 0;
  std::string text;
};

// An HDevelop program: the <l> lines of a .hdev file.
std::vector<Finding> checkHdevFile(const std::string& xml);

// Lines of HDevelop code without the file around them, as the manual shows
// them: variables the lines do not define are taken as defined, the usual
// handle names as handles (AcqHandle, WindowHandle, ObjectModel3D).
// A line ending in a backslash goes on in the next.
std::vector<Finding> checkHdevFragment(const std::vector<std::string>& lines, int firstLine);

// A HALCON/C++ program.
std::vector<Finding> checkCpp(const std::string& source);

// The code lines of an HDevelop file with the XML entities undone; every
// other line of the file is an empty string, so numbers stay the file's.
std::vector<std::string> hdevCodeLines(const std::string& xml);

}  // namespace examples
