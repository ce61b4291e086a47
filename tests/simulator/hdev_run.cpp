/*
 * Runs an HDevelop program given as lines of text and reports how it ended. Parser turns the lines
 * into a tree of Nodes whose expressions stay as source text, and Machine walks that tree, handing
 * the text to Expression each time a value is needed. Frame grabber operators go to the loaded
 * module, and their result codes are recorded in the Outcome. Two exception types carry failure:
 * HalconError can be caught by the program's own try, while Stop passes through to run(), which
 * writes the reason into the Outcome.
 */
#include "hdev_run.h"

#include <cctype>
#include <chrono>
#include <cstdio>
#include <functional>
#include <regex>
#include <thread>

namespace hdevrun {

namespace {

using Clock = std::chrono::steady_clock;

// An error of an operator, as HDevelop raises it: caught by the program's
// try ... catch, or the end of the run.
struct HalconError {
  int32_t code;
  std::string message;
};

// Something this runner cannot run: never caught by the program.
struct Stop {
  // The reason as the test sees it in Outcome::stopped. While the program runs, run() puts the
  // line number in front; while it is parsed, the parser adds the line itself where it has one.
  std::string why;
};

// Marked noreturn so that functions such as primary() and hostValue() may end on it without
// returning a value.
[[noreturn]] void stop(const std::string& why) {
  throw Stop{why};
}

std::string trim(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return "";
  const size_t last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

Element integer(int64_t value) {
  Element e;
  e.integer = value;
  return e;
}
Element real(double value) {
  Element e;
  e.kind = Element::Kind::kReal;
  e.real = value;
  return e;
}
Element text(const std::string& value) {
  Element e;
  e.kind = Element::Kind::kString;
  e.text = value;
  return e;
}

bool isNumber(const Element& e) {
  return e.kind == Element::Kind::kInteger || e.kind == Element::Kind::kReal;
}
double number(const Element& e) {
  if (!isNumber(e)) stop("a number was expected");
  return e.kind == Element::Kind::kReal ? e.real : static_cast<double>(e.integer);
}
// The result refers into `t`. Callers that pass a temporary tuple must copy the element or use it
// up within the same expression, because the tuple is gone after that.
const Element& single(const Tuple& t) {
  if (t.size() != 1) stop("a single value was expected, the tuple has " + std::to_string(t.size()));
  return t[0];
}
// The text an element contributes when `+` joins it to a string: 'n=' + 5 gives 'n=5'. Reals go
// through %g and so keep six significant digits.
std::string shown(const Element& e) {
  switch (e.kind) {
    case Element::Kind::kInteger:
      return std::to_string(e.integer);
    case Element::Kind::kReal: {
      char buffer[32];
      std::snprintf(buffer, sizeof buffer, "%g", e.real);
      return buffer;
    }
    case Element::Kind::kString:
      return e.text;
    case Element::Kind::kHandle:
      return "<handle>";
  }
  return "";
}
// Numbers compare by value whatever their kind, so integer 1 equals real 1.0. Otherwise the kinds
// must match: the string '1' is not equal to the integer 1.
bool same(const Element& a, const Element& b) {
  if (isNumber(a) && isNumber(b)) return number(a) == number(b);
  return a.kind == b.kind && a.text == b.text && a.integer == b.integer;
}

// ---- expressions -----------------------------------------------------------

struct Token {
  enum class Kind { kEnd, kNumber, kString, kName, kSymbol } kind = Kind::kEnd;
  std::string text;
};

// Splits an expression into tokens. Signs are not part of a number: `-1` becomes a symbol and a
// number, and unary() joins them. A string runs to the next single quote, with no escapes.
std::vector<Token> tokenize(const std::string& source) {
  std::vector<Token> tokens;
  size_t i = 0;
  while (i < source.size()) {
    const char c = source[i];
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
    } else if (c == '\'') {
      const size_t end = source.find('\'', i + 1);
      if (end == std::string::npos) stop("a string without its end");
      tokens.push_back({Token::Kind::kString, source.substr(i + 1, end - i - 1)});
      i = end + 1;
    } else if (std::isdigit(static_cast<unsigned char>(c)) || c == '.') {
      size_t end = i;
      while (end < source.size() &&
             (std::isdigit(static_cast<unsigned char>(source[end])) || source[end] == '.')) {
        ++end;
      }
      tokens.push_back({Token::Kind::kNumber, source.substr(i, end - i)});
      i = end;
    } else if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
      size_t end = i;
      while (end < source.size() &&
             (std::isalnum(static_cast<unsigned char>(source[end])) || source[end] == '_')) {
        ++end;
      }
      tokens.push_back({Token::Kind::kName, source.substr(i, end - i)});
      i = end;
    } else {
      // The two-character operators are tried at every symbol, so `<=` becomes one token and not
      // `<` followed by a stray `=`.
      static const char* const kTwo[] = {"<=", ">=", "==", "!="};
      std::string symbol(1, c);
      for (const char* two : kTwo) {
        if (source.compare(i, 2, two) == 0) symbol = two;
      }
      tokens.push_back({Token::Kind::kSymbol, symbol});
      i += symbol.size();
    }
  }
  // The closing kEnd token lets peek() look at the current token without a bounds check, since
  // parsing stops when it meets it.
  tokens.push_back({});
  return tokens;
}

using Variables = std::map<std::string, Tuple>;

// Precedence climbing over the operators the examples use.
class Expression {
 public:
  // Keeps a reference to the variables, so they must outlive the expression. Parsing and
  // evaluating are one pass that moves at_ forward, which makes an Expression good for a single
  // evaluate().
  Expression(const std::string& source, const Variables& vars)
      : tokens_(tokenize(source)), vars_(vars) {}

  Tuple evaluate() {
    Tuple value = binary(0);
    // Anything left over after a complete expression is an error: `1 2` stops at the 2 instead of
    // quietly giving 1.
    if (peek().kind != Token::Kind::kEnd) stop("unexpected '" + peek().text + "' in an expression");
    return value;
  }

 private:
  const Token& peek() const { return tokens_[at_]; }
  Token next() { return tokens_[at_++]; }
  // Looks at the token kind as well as its text, so the string ']' cannot close an index and the
  // string 'not' is not taken for the operator.
  bool accept(const std::string& symbol) {
    if ((peek().kind == Token::Kind::kSymbol || peek().kind == Token::Kind::kName) &&
        peek().text == symbol) {
      ++at_;
      return true;
    }
    return false;
  }
  void expect(const std::string& symbol) {
    if (!accept(symbol)) stop("'" + symbol + "' expected in an expression");
  }

  // A higher number binds tighter. The -1 for everything else is what ends an operand at a `)`,
  // `]` or comma.
  static int precedence(const std::string& op) {
    if (op == "or") return 1;
    if (op == "and") return 2;
    if (op == "==" || op == "!=" || op == "#" || op == "<" || op == "<=" || op == ">" || op == ">=")
      return 3;
    if (op == "+" || op == "-") return 4;
    if (op == "*" || op == "/") return 5;
    return -1;
  }

  // Reads operators that bind at least as tightly as `minimum`. In `R < 10 and not (R == 7)`, the
  // right side of `<` is read with minimum 4, so it stops at `and` (2); the comparison is applied
  // first and its result becomes the left side of `and`.
  Tuple binary(int minimum) {
    Tuple left = unary();
    for (;;) {
      const Token& op = peek();
      const int p = op.kind == Token::Kind::kEnd ? -1 : precedence(op.text);
      if (p < 0 || p < minimum) return left;
      const std::string name = next().text;
      // Asking for p + 1 makes equal operators group from the left: 10 - 3 - 2 is (10 - 3) - 2 =
      // 5. With plain p it would be 10 - (3 - 2) = 9.
      const Tuple right = binary(p + 1);
      left = apply(name, left, right);
    }
  }

  // Both operands are already evaluated here, so `and` and `or` do not skip their right side: a
  // variable without a value there stops the run even when the left side decides the result. Truth
  // values are the integers 1 and 0.
  static Tuple apply(const std::string& op, const Tuple& l, const Tuple& r) {
    if (op == "==" || op == "!=" || op == "#") {
      // Equality is the one comparison that takes whole tuples. Different lengths make them
      // unequal rather than an error, so a variable can be compared with [].
      bool equal = l.size() == r.size();
      for (size_t i = 0; equal && i < l.size(); ++i) equal = same(l[i], r[i]);
      return {integer(equal == (op == "=="))};
    }
    const Element& a = single(l);
    const Element& b = single(r);
    if (op == "and" || op == "or") {
      const bool x = number(a) != 0;
      const bool y = number(b) != 0;
      return {integer(op == "and" ? (x && y) : (x || y))};
    }
    if (op == "+" && (a.kind == Element::Kind::kString || b.kind == Element::Kind::kString)) {
      return {text(shown(a) + shown(b))};
    }
    if (op == "<" || op == "<=" || op == ">" || op == ">=") {
      const double x = number(a);
      const double y = number(b);
      const bool result = op == "<" ? x < y : op == "<=" ? x <= y : op == ">" ? x > y : x >= y;
      return {integer(result)};
    }
    const bool integers = a.kind == Element::Kind::kInteger && b.kind == Element::Kind::kInteger;
    // Two integers stay integers, so 7 / 2 is 3, while 7.0 / 2 takes the path below and gives 3.5.
    if (integers) {
      if (op == "/" && b.integer == 0) stop("division by zero");
      const int64_t x = a.integer;
      const int64_t y = b.integer;
      return {integer(op == "+" ? x + y : op == "-" ? x - y : op == "*" ? x * y : x / y)};
    }
    const double x = number(a);
    const double y = number(b);
    return {real(op == "+" ? x + y : op == "-" ? x - y : op == "*" ? x * y : x / y)};
  }

  Tuple unary() {
    if (accept("not")) return {integer(number(single(unary())) == 0)};
    if (accept("-")) {
      const Element e = single(unary());
      return {e.kind == Element::Kind::kInteger ? integer(-e.integer) : real(-number(e))};
    }
    return postfix(primary());
  }

  // Indexes count from 0 and may be chained. A fractional index is cut to its whole part after the
  // range check.
  Tuple postfix(Tuple value) {
    while (accept("[")) {
      const double index = number(single(binary(0)));
      expect("]");
      if (index < 0 || index >= static_cast<double>(value.size())) stop("index out of range");
      value = {value[static_cast<size_t>(index)]};
    }
    return value;
  }

  Tuple primary() {
    const Token token = next();
    switch (token.kind) {
      case Token::Kind::kNumber:
        if (token.text.find('.') != std::string::npos) return {real(std::stod(token.text))};
        return {integer(std::stoll(token.text))};
      case Token::Kind::kString:
        return {text(token.text)};
      case Token::Kind::kName: {
        if (token.text == "true") return {integer(1)};
        if (token.text == "false") return {integer(0)};
        if (peek().text == "(") stop("function " + token.text + " is not one this runner knows");
        const auto it = vars_.find(token.text);
        if (it == vars_.end()) stop(token.text + " is read before it is given a value");
        return it->second;
      }
      case Token::Kind::kSymbol:
        if (token.text == "(") {
          Tuple inner = binary(0);
          expect(")");
          return inner;
        }
        if (token.text == "[") {
          // Parts are joined end to end, as tuples do not nest: [[1, 2], 3] has three elements,
          // and an empty part adds nothing.
          Tuple list;
          if (accept("]")) return list;
          do {
            const Tuple part = binary(0);
            list.insert(list.end(), part.begin(), part.end());
          } while (accept(","));
          expect("]");
          return list;
        }
        break;
      case Token::Kind::kEnd:
        break;
    }
    stop("unexpected '" + token.text + "' in an expression");
  }

  std::vector<Token> tokens_;
  size_t at_ = 0;
  const Variables& vars_;
};

// ---- statements -------------------------------------------------------------

struct Node {
  enum class Type { kCall, kAssign, kIf, kWhile, kFor, kTry, kBreak, kContinue };
  Type type = Type::kCall;
  int line = 0;
  std::string a, b, c, d;  // call: name, arguments; assign: target, value; if, while:
                           // condition; for: variable, from, to, step; try: catch variable
  std::vector<Node> body;
  std::vector<Node> other;  // if: the else branch; try: the catch branch
};

class Parser {
 public:
  explicit Parser(const std::vector<std::string>& lines) : lines_(lines) {}

  std::vector<Node> program() {
    std::vector<Node> nodes = block({});
    if (at_ < lines_.size()) stop(where() + "'" + current() + "' closes nothing");
    return nodes;
  }

 private:
  std::string current() const { return trim(lines_[at_]); }
  std::string where() const { return "line " + std::to_string(at_ + 1) + ": "; }
  static std::string word(const std::string& statement) {
    size_t end = 0;
    while (end < statement.size() &&
           (std::isalnum(static_cast<unsigned char>(statement[end])) || statement[end] == '_')) {
      ++end;
    }
    return statement.substr(0, end);
  }

  // Statements up to one whose first word is among `enders` (left for the
  // caller) or the end of the program.
  std::vector<Node> block(const std::vector<std::string>& enders) {
    std::vector<Node> nodes;
    for (; at_ < lines_.size(); ++at_) {
      const std::string s = current();
      if (s.empty()) continue;
      const std::string first = word(s);
      for (const std::string& ender : enders) {
        if (first == ender) return nodes;
      }
      nodes.push_back(statement(s));
    }
    if (!enders.empty()) stop("the program ends before " + enders.back());
    return nodes;
  }

  // The order of the tests matters: `if (x)` and `while (x)` also have the shape of a call, so the
  // condition pattern has to be tried before the call pattern.
  Node statement(const std::string& s) {
    static const std::regex kCondition(R"((if|while|elseif)\s*\((.*)\))");
    static const std::regex kFor(R"(for\s+(\w+)\s*:=\s*(.*)\s+to\s+(.*)\s+by\s+(.*))");
    static const std::regex kCatch(R"(catch\s*\(\s*(\w+)\s*\))");
    static const std::regex kAssign(R"((\w+)\s*:=\s*(.*))");
    static const std::regex kCall(R"((\w+)\s*\((.*)\))");
    Node node;
    node.line = static_cast<int>(at_) + 1;
    std::smatch m;
    if (s == "break" || s == "continue") {
      node.type = s == "break" ? Node::Type::kBreak : Node::Type::kContinue;
    } else if (std::regex_match(s, m, kCondition) && m[1] != "elseif") {
      node.a = m[2];
      node.type = m[1] == "if" ? Node::Type::kIf : Node::Type::kWhile;
      ++at_;
      if (node.type == Node::Type::kWhile) {
        node.body = block({"endwhile"});
      } else {
        ifRest(node);
      }
    } else if (std::regex_match(s, m, kFor)) {
      // For `for I := 1 to 10 by 1` the parts are I, 1, 10 and 1. They are copied into the node
      // before block() moves on to the body.
      node.type = Node::Type::kFor;
      node.a = m[1];
      node.b = m[2];
      node.c = m[3];
      node.d = m[4];
      ++at_;
      node.body = block({"endfor"});
    } else if (s == "try") {
      node.type = Node::Type::kTry;
      ++at_;
      node.body = block({"catch"});
      // Kept in a variable of its own because the match results point into the string and are read
      // after the match.
      const std::string catchLine = current();
      if (!std::regex_match(catchLine, m, kCatch)) stop(where() + "catch without its variable");
      node.a = m[1];
      ++at_;
      node.other = block({"endtry"});
    } else if (std::regex_match(s, m, kAssign)) {
      node.type = Node::Type::kAssign;
      node.a = m[1];
      node.b = m[2];
    } else if (std::regex_match(s, m, kCall)) {
      node.a = m[1];
      node.b = m[2];
    } else {
      stop(where() + "not a statement this runner knows: " + s);
    }
    return node;
  }

  // The branches of an if whose condition is read; ends on its endif.
  void ifRest(Node& node) {
    node.body = block({"elseif", "else", "endif"});
    std::smatch m;
    const std::string s = current();
    static const std::regex kElseIf(R"(elseif\s*\((.*)\))");
    if (std::regex_match(s, m, kElseIf)) {
      Node chained;
      chained.type = Node::Type::kIf;
      chained.line = static_cast<int>(at_) + 1;
      chained.a = m[1];
      ++at_;
      ifRest(chained);
      node.other.push_back(chained);
      return;  // the chained if took the endif
    }
    if (word(s) == "else") {
      ++at_;
      node.other = block({"endif"});
    }
  }

  const std::vector<std::string>& lines_;
  size_t at_ = 0;
};

// Cuts at commas outside strings and brackets: `E, 'error_code', C` gives three arguments, `[5311,
// 'lost']` gives one. An empty list gives none, not one empty argument, so operators without
// parameters pass their count check.
std::vector<std::string> splitArguments(const std::string& list) {
  std::vector<std::string> args;
  if (trim(list).empty()) return args;
  int depth = 0;
  bool inString = false;
  std::string current;
  for (const char c : list) {
    if (inString) {
      inString = c != '\'';
    } else if (c == '\'') {
      inString = true;
    } else if (c == '(' || c == '[') {
      ++depth;
    } else if (c == ')' || c == ']') {
      --depth;
    } else if (c == ',' && depth == 0) {
      args.push_back(trim(current));
      current.clear();
      continue;
    }
    current += c;
  }
  args.push_back(trim(current));
  return args;
}

// How a list of statements ended. Anything but kNormal is handed up through if and try until a
// loop takes it.
enum class Flow { kNormal, kBreak, kContinue };

// Executes the parsed program. It holds the variables, the open instances and the two time limits,
// and writes the operator results into the caller's Outcome, which must therefore outlive it.
class Machine {
 public:
  Machine(acq::Module* module, double seconds, Outcome& outcome)
      : module_(module), waitBudget_(seconds), outcome_(outcome) {}

  // Closes what the program left open, for instance when an error ended it between open and close.
  // These closes are not recorded, so Outcome::count sees only the closes the program made itself.
  ~Machine() {
    for (acq::Instance* instance : instances_) {
      if (instance != nullptr) acq::closeDevice(module_, instance);
    }
  }

  Flow run(const std::vector<Node>& nodes) {
    for (const Node& node : nodes) {
      // Set before the statement runs, so that an exception leaves the number of the failing line
      // behind for run() to report.
      line_ = node.line;
      const Flow flow = step(node);
      if (flow != Flow::kNormal) return flow;
    }
    return Flow::kNormal;
  }

  int line() const { return line_; }
  Variables vars;

 private:
  Tuple value(const std::string& source) { return Expression(source, vars).evaluate(); }
  bool holds(const std::string& condition) { return number(single(value(condition))) != 0; }

  Flow step(const Node& node) {
    // A program that never ends would hold the test up for ever.
    if (Clock::now() > deadline_) stop("the program did not end in time");
    switch (node.type) {
      case Node::Type::kBreak:
        return Flow::kBreak;
      case Node::Type::kContinue:
        return Flow::kContinue;
      case Node::Type::kAssign:
        vars[node.a] = value(node.b);
        return Flow::kNormal;
      case Node::Type::kCall:
        call(node.a, splitArguments(node.b));
        return Flow::kNormal;
      case Node::Type::kIf:
        // The flow is returned unchanged: a break inside an if must reach the loop around it. In
        // the test program that breaks at I > 7, this ends the loop with R at 7.
        return run(holds(node.a) ? node.body : node.other);
      case Node::Type::kWhile:
        while (holds(node.a)) {
          if (run(node.body) == Flow::kBreak) break;
          // The body has moved line_ on; without this, a failure in the next check of the
          // condition would be reported at a line of the body.
          line_ = node.line;
        }
        return Flow::kNormal;
      case Node::Type::kFor: {
        // The limit and the direction are fixed before the first pass, so the body cannot move
        // them by changing variables. The loop variable is read back on each pass: 5 to 1 by -2
        // runs with 5, 3 and 1, and leaves -1 in the variable.
        const double to = number(single(value(node.c)));
        const double by = number(single(value(node.d)));
        for (vars[node.a] = value(node.b);
             by > 0 ? number(single(vars[node.a])) <= to : number(single(vars[node.a])) >= to;
             vars[node.a] = Expression(node.a + " + (" + node.d + ")", vars).evaluate()) {
          if (run(node.body) == Flow::kBreak) break;
        }
        return Flow::kNormal;
      }
      case Node::Type::kTry:
        try {
          return run(node.body);
        } catch (const HalconError& error) {
          // The exception becomes a tuple of code and message, the form dev_get_exception_data
          // expects. Only HalconError is caught here, so a Stop cannot be hidden by the program's
          // try. An error raised in the catch branch goes on to the next try outside.
          vars[node.a] = {integer(error.code), text(error.message)};
          return run(node.other);
        }
    }
    return Flow::kNormal;
  }

  // An operator's result: recorded, and raised as HDevelop raises it.
  void check(const std::string& op, Herror code, const std::string& message) {
    // Recorded before the throw, so failed calls are counted even when the program catches the
    // error.
    outcome_.calls.emplace_back(op, code);
    if (code != H_MSG_OK) throw HalconError{code, message};
  }

  // Looks up a handle, which is an index into instances_. A closed or unknown handle raises an
  // error the program can catch, and since this comes before check(), the call is not recorded.
  acq::Instance* instance(const std::string& arg) {
    const Element e = single(value(arg));
    if (e.kind != Element::Kind::kHandle || e.integer < 0 ||
        static_cast<size_t>(e.integer) >= instances_.size() ||
        instances_[static_cast<size_t>(e.integer)] == nullptr) {
      throw HalconError{H_ERR_FG_INVALID_HANDLE, "not an open frame grabber: " + arg};
    }
    return instances_[static_cast<size_t>(e.integer)];
  }

  // Output arguments are names to assign to, so their text is used as it stands and not evaluated;
  // evaluating it would fail for a variable that has no value yet.
  void output(const std::string& name, Tuple t) {
    static const std::regex kName("[A-Za-z_][A-Za-z0-9_]*");
    if (!std::regex_match(name, kName)) stop("an output that is no variable: " + name);
    vars[name] = std::move(t);
  }

  static HostValue hostValue(const Element& e) {
    switch (e.kind) {
      case Element::Kind::kInteger:
        return acq::intValue(e.integer);
      case Element::Kind::kReal:
        return acq::realValue(e.real);
      case Element::Kind::kString:
        return acq::stringValue(e.text.c_str());
      case Element::Kind::kHandle:
        break;
    }
    stop("a handle passed as a parameter value");
  }

  static Tuple fromHost(const std::vector<HostValue>& values) {
    Tuple t;
    for (const HostValue& v : values) {
      if (v.type == H_TYPE_INT) t.push_back(integer(v.value.l));
      if (v.type == H_TYPE_DOUBLE) t.push_back(real(v.value.d));
      if (v.type == H_TYPE_STRING) t.push_back(text(v.value.s != nullptr ? v.value.s : ""));
    }
    return t;
  }

  void expectArgs(const std::string& op, const std::vector<std::string>& args, size_t n) {
    if (args.size() != n) {
      stop(op + " takes " + std::to_string(n) + " arguments, not " + std::to_string(args.size()));
    }
  }

  void call(const std::string& op, const std::vector<std::string>& args) {
    // Display operators show nothing here; their outputs get placeholders.
    static const std::map<std::string, size_t> kDisplay = {
        {"dev_close_window", 0}, {"dev_update_off", 0}, {"dev_display", 1},
        {"dev_disp_text", 7},    {"dev_set_color", 1},  {"dev_clear_window", 0}};
    const auto display = kDisplay.find(op);
    if (display != kDisplay.end()) {
      expectArgs(op, args, display->second);
      // Their control inputs are still evaluated, as HDevelop does.
      if (op == "dev_disp_text") value(args[0]);
      return;
    }
    if (op == "open_framegrabber") {
      expectArgs(op, args, 17);
      // Of the 17 arguments only the interface name (0), the generic parameters (10) and the
      // output handle (16) are used; the others are not evaluated.
      const Element name = single(value(args[0]));
      if (name.kind != Element::Kind::kString || name.text != "Kyvant") {
        stop("open_framegrabber of an interface other than Kyvant");
      }
      std::vector<std::string> generic;
      for (const Element& e : value(args[10])) {
        if (e.kind != Element::Kind::kString) stop("a Generic entry that is not a string");
        generic.push_back(e.text);
      }
      acq::Instance* opened = nullptr;
      const Herror code = acq::openDevice(module_, generic, &opened);
      // Throws on a refused open before anything is stored, so the handle variable keeps its
      // earlier value and no empty slot is added.
      check(op, code, "open_framegrabber failed");
      Element handle;
      handle.kind = Element::Kind::kHandle;
      handle.integer = static_cast<int64_t>(instances_.size());
      // Stored before the output is assigned: should output() stop the run, the destructor still
      // finds the instance and closes it.
      instances_.push_back(opened);
      output(args[16], {handle});
    } else if (op == "close_framegrabber") {
      expectArgs(op, args, 1);
      acq::Instance* open = instance(args[0]);
      // The slot is emptied before the close, so the destructor does not close the instance a
      // second time if check() throws. It is not removed, because the other handles are positions
      // in this list.
      instances_[static_cast<size_t>(single(value(args[0])).integer)] = nullptr;
      check(op, acq::closeDevice(module_, open), "close_framegrabber failed");
    } else if (op == "set_framegrabber_param") {
      expectArgs(op, args, 3);
      acq::Instance* open = instance(args[0]);
      const Element name = single(value(args[1]));
      const Tuple values = value(args[2]);
      std::vector<HostValue> host;
      for (const Element& e : values) host.push_back(hostValue(e));
      check(op, acq::setParam(module_, open, name.text.c_str(), host), "set failed");
    } else if (op == "get_framegrabber_param") {
      expectArgs(op, args, 3);
      acq::Instance* open = instance(args[0]);
      std::vector<HostValue> values;
      const Element name = single(value(args[1]));
      check(op, acq::getParam(module_, open, name.text.c_str(), &values), "get failed");
      output(args[2], fromHost(values));
    } else if (op == "grab_image") {
      expectArgs(op, args, 2);
      acq::Instance* open = instance(args[1]);
      std::vector<HostImage> images;
      const Herror code = acq::grab(module_, open, &images);
      const auto count = static_cast<int64_t>(images.size());
      // Released before check(), which may throw and would otherwise leave the images unreleased.
      acq::releaseImages(&images);
      check(op, code, "grab_image failed");
      objects_[args[0]] = count;
    } else if (op == "wait_seconds") {
      expectArgs(op, args, 1);
      const double seconds = number(single(value(args[0])));
      // The budget covers the waits of the whole run and is charged before sleeping: with 1 second
      // allowed, a wait of 5 leaves -4 and stops at once without waiting.
      waitBudget_ -= seconds;
      if (waitBudget_ < 0) stop("the program waits longer than the run allows");
      std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    } else if (op == "count_seconds") {
      expectArgs(op, args, 1);
      // Taken from a steady clock, so only the difference between two readings has a meaning.
      output(args[0],
             {real(std::chrono::duration<double>(Clock::now().time_since_epoch()).count())});
    } else if (op == "dev_get_exception_data") {
      expectArgs(op, args, 3);
      const Tuple exception = value(args[0]);
      const std::string what = single(value(args[1])).text;
      if (exception.size() != 2) stop("not an exception: " + args[0]);
      if (what == "error_code") {
        output(args[2], {exception[0]});
      } else if (what == "error_message") {
        output(args[2], {exception[1]});
      } else {
        stop("dev_get_exception_data of " + what);
      }
    } else if (op == "throw") {
      expectArgs(op, args, 1);
      const Tuple exception = value(args[0]);
      if (exception.empty()) stop("throw of an empty tuple");
      // The message is optional: throw ([5311, 'lost']) raises code 5311 with 'lost', and a lone
      // code gets an empty message. Such errors do not pass through check(), so they are not among
      // the recorded calls.
      throw HalconError{static_cast<int32_t>(number(exception[0])),
                        exception.size() > 1 ? shown(exception[1]) : ""};
    } else {
      stop("operator " + op + " is not one this runner knows");
    }
  }

  acq::Module* module_;
  double waitBudget_;
  Outcome& outcome_;
  // Starts when the Machine is made and limits the run as a whole, apart from the wait budget. It
  // is checked before each statement, so an operator already under way is not interrupted.
  const Clock::time_point deadline_ = Clock::now() + std::chrono::minutes(3);
  std::vector<acq::Instance*> instances_;
  std::map<std::string, int64_t> objects_;  // iconic variables: their number of images
  int line_ = 0;
};

}  // namespace

// Counts calls by operator and exact result code, so successful opens and refused ones are counted
// apart.
int Outcome::count(const std::string& op, int32_t code) const {
  int n = 0;
  for (const auto& call : calls) {
    if (call.first == op && call.second == code) ++n;
  }
  return n;
}

Outcome run(acq::Module* module, const std::vector<std::string>& lines, double seconds) {
  Outcome outcome;
  std::vector<Node> program;
  try {
    // The whole program is parsed before anything runs, so a missing endwhile means that no
    // statement is executed and no variables are returned. An unknown operator is found only when
    // reached, after the lines before it have run.
    program = Parser(lines).program();
  } catch (const Stop& s) {
    outcome.stopped = s.why;
    return outcome;
  }
  Machine machine(module, seconds, outcome);
  try {
    machine.run(program);
    outcome.finished = true;
  } catch (const HalconError& error) {
    outcome.stopped = "line " + std::to_string(machine.line()) + ": uncaught error " +
                      std::to_string(error.code) + " (" + error.message + ")";
  } catch (const Stop& s) {
    outcome.stopped = "line " + std::to_string(machine.line()) + ": " + s.why;
  }
  // Copied for a stopped run too, so a test can look at the values the program had reached.
  outcome.variables = machine.vars;
  return outcome;
}

}  // namespace hdevrun
