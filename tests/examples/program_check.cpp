/*
 * Checks example programs as text, without running them, against two tables of operator
 * signatures, and returns what does not fit as findings with a line number. HDevelop code goes
 * statement by statement, in order, through one reader that keeps a map of what each variable
 * holds; a call is compared with its signature first and changes that map afterwards. HALCON/C++
 * source is scanned with regular expressions instead: the declared classes are gathered first,
 * then constructor calls and method calls are checked against them. Both tables are built on first
 * use and only read after that.
 */
#include "program_check.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <regex>
#include <set>

namespace examples {

namespace {

// The host operators the programs use, in the host's own notation:
// name( iconic inputs : iconic outputs : control inputs : control outputs ).
// A control parameter may carry the kind of value it takes or gives:
//   @fg   a frame-grabber handle      @win  a window handle
//   @om3d a 3D object model handle    @s    a string    @n  a number
// Unmarked control inputs take any value that is not a handle.
constexpr const char* kHdevOperators[] = {
    // Acquisition.
    "open_framegrabber( : : Name@s, HorizontalResolution@n, VerticalResolution@n, ImageWidth@n, "
    "ImageHeight@n, StartRow@n, StartColumn@n, Field@s, BitsPerChannel@n, ColorSpace@s, Generic, "
    "ExternalTrigger@s, CameraType@s, Device@s, Port@n, LineIn@n : AcqHandle@fg)",
    "close_framegrabber( : : AcqHandle@fg : )",
    "info_framegrabber( : : Name@s, Query@s : Information, ValueList)",
    "set_framegrabber_param( : : AcqHandle@fg, Param@s, Value : )",
    "get_framegrabber_param( : : AcqHandle@fg, Param@s : Value)",
    "grab_image( : Image : AcqHandle@fg : )",
    "grab_image_start( : : AcqHandle@fg, MaxDelay@n : )",
    "grab_image_async( : Image : AcqHandle@fg, MaxDelay@n : )",
    "grab_data( : Image, Region, Contours : AcqHandle@fg : Data)",
    "grab_data_async( : Image, Region, Contours : AcqHandle@fg, MaxDelay@n : Data)",
    // System.
    "set_system( : : SystemParameter@s, Value : )",
    "get_system( : : Query@s : Information)",
    "wait_seconds( : : Seconds@n : )",
    "count_seconds( : : : Seconds)",
    "throw( : : Exception : )",
    "dev_get_exception_data( : : Exception, Name@s : ValueList)",
    // Display.
    "dev_close_window( : : : )",
    "dev_open_window( : : Row@n, Column@n, Width@n, Height@n, Background : WindowHandle@win)",
    "dev_set_window( : : WindowHandle@win : )",
    "dev_get_window( : : : WindowHandle@win)",
    "dev_set_window_extents( : : Row@n, Column@n, Width@n, Height@n : )",
    "dev_clear_window( : : : )",
    "dev_display(Object : : : )",
    "dev_update_off( : : : )",
    "dev_update_on( : : : )",
    "dev_set_part( : : Row1@n, Column1@n, Row2@n, Column2@n : )",
    "dev_set_color( : : ColorName@s : )",
    "dev_set_draw( : : DrawMode@s : )",
    "dev_set_lut( : : LutName@s : )",
    "dev_disp_text( : : String, CoordSystem@s, Row, Column, Color, GenParamName, GenParamValue : )",
    "disp_obj(Object : : WindowHandle@win : )",
    // Objects and images.
    "select_obj(Objects : ObjectSelected : Index@n : )",
    "count_obj(Objects : : : Number)",
    "gen_empty_obj( : EmptyObject : : )",
    "concat_obj(Objects1, Objects2 : ObjectsConcat : : )",
    "get_image_size(Image : : : Width, Height)",
    "get_image_type(Image : : : Type)",
    "compose3(Image1, Image2, Image3 : MultiChannelImage : : )",
    "decompose3(MultiChannelImage : Image1, Image2, Image3 : : )",
    "count_channels(MultiChannelImage : : : Channels)",
    "scale_image_max(Image : ImageScaleMax : : )",
    "scale_image(Image : ImageScaled : Mult@n, Add@n : )",
    "convert_image_type(Image : ImageConverted : NewType@s : )",
    "threshold(Image : Region : MinGray@n, MaxGray@n : )",
    "reduce_domain(Image, Region : ImageReduced : : )",
    "min_max_gray(Regions, Image : : Percent@n : Min, Max, Range)",
    "intensity(Regions, Image : : : Mean, Deviation)",
    "read_image( : Image : FileName@s : )",
    "write_image(Image : : Format@s, FillColor@n, FileName@s : )",
    // 3D object models.
    "xyz_to_object_model_3d(X, Y, Z : : : ObjectModel3D@om3d)",
    "get_object_model_3d_params( : : ObjectModel3D@om3d, GenParamName@s : GenParamValue)",
    "write_object_model_3d( : : ObjectModel3D@om3d, FileType@s, FileName@s, GenParamName, "
    "GenParamValue : )",
    "clear_object_model_3d( : : ObjectModel3D@om3d : )",
    // Tuples.
    "tuple_length( : : Tuple : Length)",
    "tuple_gen_const( : : Length@n, Const : Newtuple)",
    // Procedures of HDevelop's standard library, called like operators.
    "dev_open_window_fit_image(Image : : Row@n, Column@n, WidthLimit, HeightLimit : "
    "WindowHandle@win)",
    "disp_message( : : WindowHandle@win, String, CoordSystem@s, Row, Column, Color, Box : )",
    "disp_continue_message( : : WindowHandle@win, Color, Box : )",
    "set_display_font( : : WindowHandle@win, Size@n, Font@s, Bold@s, Slant@s : )",
    "dev_set_line_width( : : LineWidth@n : )",
    "dev_set_colored( : : NumColors@n : )",
};

// Signatures and variables share this type, but not all of its values. A variable is recorded only
// as kIconic, kControl or one of the handle kinds; kAny, kString and kNumber describe what a
// parameter accepts.
enum class Kind { kAny, kIconic, kControl, kFramegrabber, kWindow, kObjectModel, kString, kNumber };

// The phrases carry their article because they are put into messages straight after words such as
// "takes" or "holds". A new Kind needs a case here, or its messages show "?".
const char* kindName(Kind kind) {
  switch (kind) {
    case Kind::kAny:
      return "a value";
    case Kind::kIconic:
      return "an iconic object";
    case Kind::kControl:
      return "a control value";
    case Kind::kFramegrabber:
      return "a frame-grabber handle";
    case Kind::kWindow:
      return "a window handle";
    case Kind::kObjectModel:
      return "a 3D object model handle";
    case Kind::kString:
      return "a string";
    case Kind::kNumber:
      return "a number";
  }
  return "?";
}

// Handle kinds have to match exactly, while the other control kinds are checked loosely. A new
// handle kind has to be added here as well as to the marks in parseSignature, or it is treated as
// a plain value.
bool isHandle(Kind kind) {
  return kind == Kind::kFramegrabber || kind == Kind::kWindow || kind == Kind::kObjectModel;
}

struct Param {
  std::string name;
  Kind kind = Kind::kAny;
};

// The four slots, read one after the other, give the order of the arguments in a call;
// HdevReader::call walks them with a single running index and depends on that.
struct Operator {
  std::string name;
  std::vector<Param> slots[4];  // iconic in, iconic out, control in, control out
};

// Indexed by the same slot number as Operator::slots, so both must keep the same order.
constexpr const char* kSlotNames[4] = {"iconic input", "iconic output", "control input",
                                       "control output"};

std::string trim(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r\n");
  // Text of nothing but blanks ends here, so the search for the last character below is sure to
  // find one.
  if (first == std::string::npos) return "";
  const size_t last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

// Cuts the text between the outer parentheses at the colons into four groups, and each group at
// its commas. "threshold(Image : Region : MinGray@n, MaxGray@n : )" gives slots of 1, 1, 2 and 0
// parameters. All three colons must be present even around empty groups: with fewer, the start
// position runs past the end and substr throws std::out_of_range.
Operator parseSignature(const std::string& text) {
  Operator op;
  const size_t open = text.find('(');
  op.name = text.substr(0, open);
  const std::string inner = text.substr(open + 1, text.rfind(')') - open - 1);
  size_t at = 0;
  for (int slot = 0; slot < 4; ++slot) {
    size_t end = inner.find(':', at);
    if (end == std::string::npos) end = inner.size();
    const std::string group = inner.substr(at, end - at);
    size_t from = 0;
    // The comparison includes the size so that the item after the last comma is still taken. With
    // no comma left, from becomes size + 1 and the loop ends.
    while (from <= group.size()) {
      size_t comma = group.find(',', from);
      if (comma == std::string::npos) comma = group.size();
      const std::string item = trim(group.substr(from, comma - from));
      // An empty group still makes one pass and yields one blank item; skipping it leaves the slot
      // with no parameters instead of a nameless one.
      if (!item.empty()) {
        Param param;
        const size_t mark = item.find('@');
        param.name = item.substr(0, mark);
        // An item without a mark gets the empty key, which maps to kAny.
        const std::string kind = mark == std::string::npos ? "" : item.substr(mark + 1);
        static const std::map<std::string, Kind> kKinds = {
            {"", Kind::kAny},       {"fg", Kind::kFramegrabber},
            {"win", Kind::kWindow}, {"om3d", Kind::kObjectModel},
            {"s", Kind::kString},   {"n", Kind::kNumber}};
        // A mark that is not in the map makes at() throw std::out_of_range, so a mistyped
        // signature stops the check instead of passing as kAny.
        param.kind = kKinds.at(kind);
        // The first two slots are iconic by position, so their parameters need no mark in the
        // table.
        if (slot < 2) param.kind = Kind::kIconic;
        op.slots[slot].push_back(param);
      }
      from = comma + 1;
    }
    at = end + 1;
  }
  return op;
}

// The signatures are parsed on the first call and kept for the rest of the run, so the references
// and iterators that callers take from the table stay valid.
const std::map<std::string, Operator>& hdevOperators() {
  static const std::map<std::string, Operator> kTable = [] {
    std::map<std::string, Operator> table;
    for (const char* text : kHdevOperators) {
      Operator op = parseSignature(text);
      // emplace keeps the first entry when a name is listed twice; a later signature with the same
      // name has no effect.
      table.emplace(op.name, op);
    }
    return table;
  }();
  return kTable;
}

// Splits an argument list at the commas outside strings, brackets and
// parentheses.
std::vector<std::string> splitArguments(const std::string& list, char quote) {
  std::vector<std::string> args;
  // A blank list means no arguments, not one empty argument. Without this, a call such as
  // dev_clear_window() would count one argument where its signature has none.
  if (trim(list).empty()) return args;
  int depth = 0;
  bool inString = false;
  std::string current;
  for (char c : list) {
    // Inside a string only the closing quote matters, so commas and brackets there neither split
    // nor nest. With a single quote as the quote, "Image, [1, 2], 'a,b'" gives three arguments:
    // Image, [1, 2] and 'a,b'.
    if (inString) {
      if (c == quote) inString = false;
    } else if (c == quote) {
      inString = true;
    } else if (c == '(' || c == '[' || c == '{') {
      ++depth;
    } else if (c == ')' || c == ']' || c == '}') {
      --depth;
    } else if (c == ',' && depth == 0) {
      args.push_back(trim(current));
      current.clear();
      // Goes on without appending, so the separating comma does not become part of the next
      // argument.
      continue;
    }
    current += c;
  }
  // The last argument has no comma after it and is added here. After a trailing comma it is an
  // empty string, which still counts as an argument.
  args.push_back(trim(current));
  return args;
}

// The whole text has to match, so Width passes but Width / 2 and Row[0] do not; callers use this
// to tell a plain variable from an expression.
bool isIdentifier(const std::string& text) {
  static const std::regex kIdentifier("[A-Za-z_][A-Za-z0-9_]*");
  return std::regex_match(text, kIdentifier);
}

bool isStringLiteral(const std::string& text, char quote) {
  // The length test keeps a lone quote from counting as both the opening and the closing one.
  return text.size() >= 2 && text.front() == quote && text.back() == quote;
}

// Accepts one signed or unsigned number such as 5, -5., .5 or 1e-3. A calculation such as 2 * 3 is
// not a literal, even though it holds only numbers.
bool isNumberLiteral(const std::string& text) {
  static const std::regex kNumber(R"([+-]?([0-9]+\.?[0-9]*|\.[0-9]+)([eE][+-]?[0-9]+)?)");
  return std::regex_match(text, kNumber);
}

// The variables an HDevelop expression reads: identifiers outside strings
// that are neither operator words nor function names.
std::vector<std::string> variablesRead(const std::string& expression) {
  // These are words of the language; without the list, "A and B" would report a variable named
  // and.
  static const std::set<std::string> kWords = {"and",  "or",   "xor", "not", "true", "false",
                                               "div",  "mod",  "to",  "by",  "band", "bor",
                                               "bxor", "bnot", "lsh", "rsh"};
  std::vector<std::string> names;
  size_t i = 0;
  while (i < expression.size()) {
    const char c = expression[i];
    if (c == '\'') {
      const size_t end = expression.find('\'', i + 1);
      // Jumps behind the closing quote. If there is none, the rest of the expression is taken as
      // string text.
      i = end == std::string::npos ? expression.size() : end + 1;
    } else if (std::isdigit(static_cast<unsigned char>(c))) {
      // Takes letters along with the digits so that the tail of a number is not read as a name: in
      // 2e5 or 0x1F the letters are passed over together with the digits.
      while (i < expression.size() &&
             (std::isalnum(static_cast<unsigned char>(expression[i])) || expression[i] == '.')) {
        ++i;
      }
    } else if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
      size_t end = i;
      while (
          end < expression.size() &&
          (std::isalnum(static_cast<unsigned char>(expression[end])) || expression[end] == '_')) {
        ++end;
      }
      const std::string name = expression.substr(i, end - i);
      size_t next = end;
      while (next < expression.size() && expression[next] == ' ') ++next;
      // A name followed by an opening parenthesis, with or without spaces between, is a function.
      // In sin(Phi) + Row the names returned are Phi and Row. A name read twice is returned twice.
      const bool function = next < expression.size() && expression[next] == '(';
      if (!function && kWords.count(name) == 0) names.push_back(name);
      i = end;
    } else {
      ++i;
    }
  }
  return names;
}

// The reader of HDevelop statements: what each variable holds so far.
class HdevReader {
 public:
  // A fragment is taken from the middle of a program, so the three usual handles count as already
  // open, and other variables may have been set before its first line.
  explicit HdevReader(bool fragment) : fragment_(fragment) {
    if (fragment_) {
      vars_ = {{"AcqHandle", Kind::kFramegrabber},
               {"WindowHandle", Kind::kWindow},
               {"ObjectModel3D", Kind::kObjectModel}};
    }
  }

  // Tries the statement forms one after the other; the first that matches the whole text decides.
  // The conditions and catch must come before the call form, because "if (X > 0)" and "catch
  // (Exception)" also have the shape of a call and would be looked up as operators. Statements are
  // read once from top to bottom, so a value given inside a branch or loop counts as given for the
  // lines after it.
  void statement(const std::string& raw, int line) {
    const std::string text = trim(raw);
    if (text.empty()) return;
    // Set before any check, since add() stamps each finding with this line.
    line_ = line;
    if (text[0] == '*') {
      // In a file a comment is a <c> line; HDevelop runs every <l> line.
      if (!fragment_) add("a comment in a code line: write it as <c>, not <l>");
      return;
    }
    std::smatch m;
    // The empty parentheses are optional, so both "stop" and "stop ()" pass here. Later, "stop ()"
    // would be taken for an operator call and "else" would be reported as unknown.
    static const std::regex kBare(
        "(endfor|endwhile|endif|else|endtry|try|break|continue|repeat|stop|return|exit)"
        R"((\s*\(\s*\))?)");
    static const std::regex kFor(R"(for\s+(\w+)\s*:=\s*(.*)\s+to\s+(.*)\s+by\s+(.*))");
    static const std::regex kCondition(R"((if|elseif|while|until)\s*\((.*)\))");
    static const std::regex kCatch(R"(catch\s*\(\s*(\w+)\s*\))");
    static const std::regex kAssign(R"((\w+)\s*(\[(.*)\])?\s*:=\s*(.*))");
    static const std::regex kCall(R"((\w+)\s*\((.*)\))");
    if (std::regex_match(text, kBare)) return;
    if (std::regex_match(text, m, kFor)) {
      for (int i = 2; i <= 4; ++i) reads(m[i]);
      define(m[1], Kind::kControl);
    } else if (std::regex_match(text, m, kCondition)) {
      reads(m[2]);
    } else if (std::regex_match(text, m, kCatch)) {
      define(m[1], Kind::kControl);
    } else if (std::regex_match(text, m, kAssign)) {
      if (m[2].matched) reads(m[3]);
      // The right side is read before the left side is defined; the other way round, "Count :=
      // Count + 1" with an unset Count would go unnoticed.
      reads(m[4]);
      define(m[1], Kind::kControl);
    } else if (std::regex_match(text, m, kCall)) {
      call(m[1], m[2]);
    } else {
      add("not a statement this reader knows: " + text);
    }
  }

  // Kept in the order the checks found them. The functions that own a reader take this list after
  // the last statement.
  std::vector<Finding> findings;

 private:
  void add(const std::string& text) { findings.push_back({line_, text}); }

  // An empty result means that no statement so far has given the variable a value, which is
  // different from holding a plain control value.
  std::optional<Kind> kindOf(const std::string& name) const {
    const auto it = vars_.find(name);
    if (it == vars_.end()) return std::nullopt;
    return it->second;
  }

  void define(const std::string& name, Kind kind) {
    const std::optional<Kind> had = kindOf(name);
    // Reported are the loss of a handle or iconic object and an iconic object written over a
    // control value. A control value that becomes a handle is accepted. So "WindowHandle := 5" is
    // reported once WindowHandle holds a window.
    if (had && *had != kind && (isHandle(*had) || *had == Kind::kIconic || kind == Kind::kIconic)) {
      add(name + " holds " + kindName(*had) + " and is overwritten with " + kindName(kind));
    }
    // The new kind is stored even after a finding, so later lines are checked against what the
    // variable holds now and one overwrite is reported once.
    vars_[name] = kind;
  }

  // Used for expressions, where a handle raises no finding. An unset variable is reported only for
  // a whole file, an iconic object in a fragment too.
  void reads(const std::string& expression) {
    for (const std::string& name : variablesRead(expression)) {
      const std::optional<Kind> kind = kindOf(name);
      if (!kind) {
        if (!fragment_) add(name + " is read before it is given a value");
      } else if (*kind == Kind::kIconic) {
        add(name + " is an iconic object in a control expression");
      }
    }
  }

  void call(const std::string& name, const std::string& list) {
    const auto found = hdevOperators().find(name);
    if (found == hdevOperators().end()) {
      add(name + " is not in the table of host operators");
      // Without a signature there is no telling inputs from outputs, so nothing is defined; later
      // reads of variables this call would have set are reported as well in a whole file.
      return;
    }
    const Operator& op = found->second;
    const std::vector<std::string> args = splitArguments(list, '\'');
    // The outputs are written in the call like the inputs, so they count too: threshold wants one
    // image, one region and two gray values, four in all.
    size_t wanted = 0;
    for (const auto& slot : op.slots) wanted += slot.size();
    if (args.size() != wanted) {
      add(name + " takes " + std::to_string(wanted) +
          (wanted == 1 ? " argument (" : " arguments (") + std::to_string(op.slots[0].size()) +
          " iconic in, " + std::to_string(op.slots[1].size()) + " iconic out, " +
          std::to_string(op.slots[2].size()) + " control in, " +
          std::to_string(op.slots[3].size()) + " control out), the call gives " +
          std::to_string(args.size()));
      // Has to stop here: the code below indexes args by parameter position and is in range only
      // when both counts are equal.
      return;
    }
    // Both operators start with Row, Column, Width, Height, so indexes 2 and 3 are the size. A
    // fragment may use numbers here.
    if (!fragment_ && (name == "dev_open_window" || name == "dev_set_window_extents") &&
        (isNumberLiteral(args[2]) || isNumberLiteral(args[3]))) {
      // Cameras differ in resolution, and a frame mode's images may differ
      // in size: a window sized by numbers fits one of them at best.
      add(name + " with a size in numbers: give it the image's size (get_image_size)");
    }
    // Runs on through all four slots without being reset, because the call lists its arguments in
    // slot order.
    size_t at = 0;
    std::vector<std::pair<std::string, Kind>> outputs;
    for (int slot = 0; slot < 4; ++slot) {
      for (const Param& param : op.slots[slot]) {
        const std::string& arg = args[at++];
        const std::string where =
            name + " " + kSlotNames[slot] + " " + param.name + " (" + arg + ")";
        const bool output = slot == 1 || slot == 3;
        // Empty in two cases: the argument is an expression or literal, or it is a variable with
        // no value yet. The branches below call isIdentifier again where they have to tell these
        // apart.
        const std::optional<Kind> kind = isIdentifier(arg) ? kindOf(arg) : std::nullopt;
        if (output) {
          if (!isIdentifier(arg)) {
            add(where + ": an output takes a variable");
            continue;
          }
          // An output variable is recorded as iconic, as a handle of the declared kind, or as a
          // plain control value; string and number marks are dropped, as variables do not keep
          // them.
          outputs.emplace_back(arg, slot == 1
                                        ? Kind::kIconic
                                        : (isHandle(param.kind) ? param.kind : Kind::kControl));
        } else if (slot == 0) {
          if (!isIdentifier(arg)) {
            add(where + ": an iconic input takes a variable");
          } else if (kind && *kind != Kind::kIconic) {
            add(where + ": takes an iconic object, the variable holds " + kindName(*kind));
          } else if (!kind && !fragment_) {
            add(where + ": the variable holds no object yet");
          }
        } else {
          controlInput(where, param.kind, arg, kind);
        }
      }
    }
    // Outputs are defined only after all inputs were checked, so the inputs are judged by what the
    // variables held before the call. In tuple_length(T, T) an unset T is still reported as an
    // unset input.
    for (const auto& [var, kind] : outputs) define(var, kind);
  }

  void controlInput(const std::string& where, Kind wanted, const std::string& arg,
                    std::optional<Kind> kind) {
    // A handle has to be a plain variable known to hold exactly this kind. This holds in a
    // fragment too, where a handle under a name other than the preset ones must first come from an
    // earlier call.
    if (isHandle(wanted)) {
      if (!kind || *kind != wanted) {
        add(where + ": takes " + kindName(wanted) + ", the argument is " +
            (kind ? kindName(*kind) : "a variable that holds no handle"));
      }
      return;
    }
    if (kind && (isHandle(*kind) || *kind == Kind::kIconic)) {
      add(where + ": takes " + kindName(wanted) + ", the variable holds " + kindName(*kind));
      // Returns so that reads() does not report the same iconic variable a second time.
      return;
    }
    // Only literals show whether a value is a string or a number. Variables are recorded just as
    // control values, so a variable passes for either.
    if (wanted == Kind::kString && isNumberLiteral(arg)) {
      add(where + ": takes a string, the argument is a number");
    } else if (wanted == Kind::kNumber && isStringLiteral(arg, '\'')) {
      add(where + ": takes a number, the argument is a string");
    }
    // Looks inside expressions as well: in a whole file, Width / 2 is reported here when Width has
    // no value.
    reads(arg);
  }

  // When true, unset variables in expressions and iconic inputs, comment statements and window
  // sizes in numbers are accepted.
  bool fragment_;
  int line_ = 0;
  std::map<std::string, Kind> vars_;
};

std::string unescapeXml(std::string text) {
  // The ampersand entity must be last. "&amp;lt;" stands for the text "&lt;"; if the ampersand
  // were replaced first, the next pass would turn that into "<".
  static const std::vector<std::pair<std::string, std::string>> kEntities = {
      {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}};
  for (const auto& [entity, character] : kEntities) {
    // The search goes on behind the inserted character, so "&amp;amp;" becomes "&amp;" and is not
    // reduced again to a single ampersand.
    for (size_t at = text.find(entity); at != std::string::npos;
         at = text.find(entity, at + character.size())) {
      text.replace(at, entity.size(), character);
    }
  }
  return text;
}

// Entry i is line i + 1 of the text. Empty lines are kept, and a text that ends in a line break
// gives one empty entry at the end, so positions stay in step with the file.
std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at <= text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

// --- HALCON/C++ ---------------------------------------------------------------

// The HALCON/C++ forms of the operators: the object the method is called
// on stands for the first handle or iconic input; the first iconic output
// is the return value; the other outputs are pointers, in the host's order.
// Each argument: "in" (a value), "in:CLASS" (an object of that class),
// "out:CLASS" (the address of one).
struct CppOperator {
  const char* name;
  const char* object;  // the class the method belongs to; "" for a constructor
  // After "in:", s means a string and n a number, as in the HDevelop table; a bare "in" takes any
  // value except a handle object or an address.
  std::vector<std::string> args;
};

// Lookup goes by name alone and returns the first match, so a method name can have only one form
// here. GrabDataAsync shows the argument rule: the image is returned, the region and contours come
// as pointers, then the delay, then the pointer for the data.
const std::vector<CppOperator>& cppOperators() {
  static const std::vector<CppOperator> kTable = {
      {"HFramegrabber",
       "",
       {"in:s", "in:n", "in:n", "in:n", "in:n", "in:n", "in:n", "in:s", "in:n", "in:s", "in",
        "in:s", "in:s", "in:s", "in:n", "in:n"}},
      {"GetFramegrabberParam", "HFramegrabber", {"in:s"}},
      {"SetFramegrabberParam", "HFramegrabber", {"in:s", "in"}},
      {"GrabImage", "HFramegrabber", {}},
      {"GrabImageStart", "HFramegrabber", {"in:n"}},
      {"GrabImageAsync", "HFramegrabber", {"in:n"}},
      {"GrabData", "HFramegrabber", {"out:HRegion", "out:HXLDCont", "out:HTuple"}},
      {"GrabDataAsync", "HFramegrabber", {"out:HRegion", "out:HXLDCont", "in:n", "out:HTuple"}},
      {"SelectObj", "HImage", {"in:n"}},
      {"CountObj", "HImage", {}},
      {"GetImageType", "HImage", {}},
      {"GetImageSize", "HImage", {"out:HTuple", "out:HTuple"}},
      {"Threshold", "HImage", {"in:n", "in:n"}},
      {"ConvertImageType", "HImage", {"in:s"}},
      {"ScaleImage", "HImage", {"in:n", "in:n"}},
      {"ScaleImageMax", "HImage", {}},
      {"ReduceDomain", "HImage", {"in:HRegion"}},
      {"HObjectModel3D", "", {"in:HImage", "in:HImage", "in:HImage"}},
      {"GetObjectModel3dParams", "HObjectModel3D", {"in:s"}},
      {"WriteObjectModel3d", "HObjectModel3D", {"in:s", "in:s", "in", "in"}},
  };
  return kTable;
}

// Methods of the value classes (tuples, strings, exceptions), not operators.
const std::set<std::string> kCppAccessors = {
    "S", "D", "L", "I", "Text", "Length", "Type", "ErrorCode", "ErrorMessage", "ErrorText"};

// These names are joined into the declaration pattern in checkCpp, so a variable of a class that
// is absent here has no recorded class and its use as an input is not compared.
const std::set<std::string> kCppClasses = {"HImage",  "HRegion",       "HXLDCont",
                                           "HTuple",  "HFramegrabber", "HObjectModel3D",
                                           "HString", "HException"};

// The text between the parenthesis at `open` and its partner.
std::string balanced(const std::string& text, size_t open, size_t* close) {
  // The position passed in must be that of the opening parenthesis, so that the depth is 1 from
  // the first character and comes back to 0 at its partner. For ("a)", f(x)) the result is "a)",
  // f(x): the parenthesis in the string is not counted and the inner pair cancels out.
  int depth = 0;
  bool inString = false;
  for (size_t i = open; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\') {
        // Steps over the escaped character, so that an escaped quote does not end the string.
        ++i;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')' && --depth == 0) {
      *close = i;
      return text.substr(open + 1, i - open - 1);
    }
  }
  *close = text.size();
  // With no partner found, the rest of the text is returned and the end position is the size of
  // the text.
  return text.substr(open + 1);
}

int lineAt(const std::string& text, size_t offset) {
  return 1 + static_cast<int>(std::count(text.begin(), text.begin() + offset, '\n'));
}

// The source with comments blanked (line breaks kept), strings left alone.
std::string withoutComments(const std::string& source) {
  // Characters are overwritten with spaces, not removed, so offsets and line numbers in the result
  // are those of the original source. Strings are tracked so that two slashes inside one do not
  // start a comment.
  std::string out = source;
  bool inString = false;
  for (size_t i = 0; i < out.size(); ++i) {
    if (inString) {
      if (out[i] == '\\') {
        ++i;
      } else if (out[i] == '"') {
        inString = false;
      }
    } else if (out[i] == '"') {
      inString = true;
    } else if (out[i] == '/' && i + 1 < out.size() && out[i + 1] == '/') {
      while (i < out.size() && out[i] != '\n') out[i++] = ' ';
    }
  }
  return out;
}

}  // namespace

std::vector<std::string> hdevCodeLines(const std::string& xml) {
  static const std::regex kCodeLine(R"(^\s*<l>(.*)</l>\s*$)");
  std::vector<std::string> lines;
  for (const std::string& line : splitLines(xml)) {
    std::smatch match;
    // A line that is not a code line becomes an empty entry instead of being dropped, which keeps
    // index + 1 equal to its line in the file. The reader ignores empty entries.
    lines.push_back(std::regex_match(line, match, kCodeLine) ? unescapeXml(match[1]) : "");
  }
  return lines;
}

std::vector<Finding> checkHdevFile(const std::string& xml) {
  // One reader serves the whole file, so a variable set on an early line is known on the later
  // ones.
  HdevReader reader(false);
  const std::vector<std::string> lines = hdevCodeLines(xml);
  for (size_t i = 0; i < lines.size(); ++i) reader.statement(lines[i], static_cast<int>(i) + 1);
  return reader.findings;
}

std::vector<Finding> checkHdevFragment(const std::vector<std::string>& lines, int firstLine) {
  HdevReader reader(true);
  std::string pending;
  int start = firstLine;
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string line = trim(lines[i]);
    // Moves only while nothing is pending, so a joined statement keeps the number of its first
    // line.
    if (pending.empty()) start = firstLine + static_cast<int>(i);
    if (!line.empty() && line.back() == '\\') {
      line.pop_back();
      // The space keeps the last word of this line apart from the first word of the next.
      pending += line + " ";
      continue;
    }
    reader.statement(pending + line, start);
    pending.clear();
  }
  // A fragment that ends in a continued line still has its last statement checked.
  if (!pending.empty()) reader.statement(pending, start);
  return reader.findings;
}

// Findings come out with the constructor calls first and the method calls second, so they are not
// sorted by line.
std::vector<Finding> checkCpp(const std::string& original) {
  std::vector<Finding> findings;
  const std::string source = withoutComments(original);

  // The class of every HALCON variable the program declares.
  std::map<std::string, std::string> classes;
  std::string classAlternatives;
  for (const std::string& name : kCppClasses) {
    classAlternatives += (classAlternatives.empty() ? "" : "|") + name;
  }
  // A declaration is a class name, a variable name and then one of ( ; = or {.
  const std::regex declaration("\\b(" + classAlternatives + ")\\s+(\\w+)\\s*[(;={]");
  for (auto it = std::sregex_iterator(source.begin(), source.end(), declaration);
       it != std::sregex_iterator(); ++it) {
    // There are no scopes here: if a name is declared more than once, the last declaration in the
    // source decides its class everywhere.
    classes[(*it)[2]] = (*it)[1];
  }

  // Compares one argument list with the operator's forms, position by position. An argument gets
  // at most one finding, because the tests below form one chain. Variables with no recorded class
  // pass as inputs but not as outputs.
  const auto check = [&](const CppOperator& op, const std::string& list, int line) {
    const std::vector<std::string> args = splitArguments(list, '"');
    if (args.size() != op.args.size()) {
      findings.push_back({line, std::string(op.name) + " takes " + std::to_string(op.args.size()) +
                                    " arguments, the call gives " + std::to_string(args.size())});
      return;
    }
    for (size_t i = 0; i < args.size(); ++i) {
      const std::string& wantedForm = op.args[i];
      const std::string& arg = args[i];
      const std::string where =
          std::string(op.name) + " argument " + std::to_string(i + 1) + " (" + arg + ")";
      // "in:HRegion" gives HRegion. For a bare "in", find returns npos, adding 1 wraps it to 0,
      // and the whole word "in" stays, which matches none of the string, number or class tests
      // below.
      const std::string wanted = wantedForm.substr(wantedForm.find(':') + 1);
      if (wantedForm.rfind("out:", 0) == 0) {
        // Strips the address sign: &Region gives Region. Anything without the sign, or the sign
        // alone, gives an empty name and is reported as not being an address.
        const std::string var = arg.size() > 1 && arg[0] == '&' ? trim(arg.substr(1)) : "";
        if (var.empty() || !isIdentifier(var)) {
          findings.push_back({line, where + ": an output takes the address of a " + wanted});
        } else if (classes.count(var) == 0 || classes[var] != wanted) {
          findings.push_back({line, where + ": takes a " + wanted + ", " + var + " is " +
                                        (classes.count(var) ? "a " + classes[var] : "undeclared")});
        }
        continue;
      }
      if (!arg.empty() && arg[0] == '&') {
        findings.push_back({line, where + ": an input takes a value, not an address"});
      } else if (wanted == "s" && isNumberLiteral(arg)) {
        findings.push_back({line, where + ": takes a string, the argument is a number"});
      } else if (wanted == "n" && isStringLiteral(arg, '"')) {
        findings.push_back({line, where + ": takes a number, the argument is a string"});
      } else if (wanted.size() > 1 && wanted[0] == 'H' && isIdentifier(arg) &&
                 classes.count(arg) != 0 && classes[arg] != wanted) {
        findings.push_back(
            {line, where + ": takes a " + wanted + ", " + arg + " is a " + classes[arg]});
      } else if (isIdentifier(arg) && classes.count(arg) != 0 &&
                 (classes[arg] == "HFramegrabber" || classes[arg] == "HObjectModel3D")) {
        findings.push_back({line, where + ": a handle object where a value goes"});
      }
    }
  };

  // The pointer leads into the static table and stays valid after the call; null means that the
  // name has no entry.
  const auto findOperator = [](const std::string& name) -> const CppOperator* {
    for (const CppOperator& op : cppOperators()) {
      if (name == op.name) return &op;
    }
    return nullptr;
  };

  // Constructors: a declaration with arguments.
  static const std::regex kConstruct(R"(\b(HFramegrabber|HObjectModel3D)\s+\w+\s*\()");
  for (auto it = std::sregex_iterator(source.begin(), source.end(), kConstruct);
       it != std::sregex_iterator(); ++it) {
    // The pattern ends with the opening parenthesis, so the last character of the match is where
    // the argument list starts.
    const size_t open = static_cast<size_t>(it->position(0) + it->length(0) - 1);
    size_t close = 0;
    const std::string list = balanced(source, open, &close);
    // Used without a null test, which holds because both class names in the pattern have a
    // constructor entry in the table. A class added to the pattern needs such an entry too.
    check(*findOperator((*it)[1]), list, lineAt(source, open));
  }

  // Methods: object.Method(...), the object a variable or a call's result.
  static const std::regex kMethod(R"((\w+|\))\s*\.\s*([A-Z]\w*)\s*\()");
  for (auto it = std::sregex_iterator(source.begin(), source.end(), kMethod);
       it != std::sregex_iterator(); ++it) {
    const std::string method = (*it)[2];
    // These have no entry in the table, so they must be skipped before the lookup or each use
    // would be reported as an unknown operator.
    if (kCppAccessors.count(method) != 0) continue;
    const size_t open = static_cast<size_t>(it->position(0) + it->length(0) - 1);
    const int line = lineAt(source, open);
    const CppOperator* op = findOperator(method);
    if (op == nullptr) {
      findings.push_back({line, method + " is not in the table of host operators"});
      continue;
    }
    const std::string object = (*it)[1];
    // A closing parenthesis means the method is called on the result of another call, as in
    // Camera.GrabImage().Threshold(128, 255). The class of that result is not tracked, so only the
    // arguments of such a call are checked; the same goes for an object with no recorded class.
    if (object != ")" && classes.count(object) != 0 && classes[object] != op->object) {
      findings.push_back({line, method + " is a method of " + op->object + ", " + object +
                                    " is a " + classes[object]});
    }
    size_t close = 0;
    // The arguments are checked even when the object was of the wrong class, so one call can give
    // both kinds of finding.
    check(*op, balanced(source, open, &close), line);
  }
  return findings;
}

}  // namespace examples
