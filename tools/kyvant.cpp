// kyvant: inspect, configure and grab from a camera through the module, as a
// host program would, from a shell.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "acq_host.h"
#include "image_files.h"
#include "kyvant_control.h"

namespace {

// With no Generic entries the tool opens a simulated Ethernet camera, so it
// works on a machine without one.
const std::vector<std::string> kDefaultGeneric = {"device_type=1", "udp_data_ip_addr=192.168.0.10",
                                                  "tcp_device_ip_addr=192.168.0.10"};

// Goes to standard error, so nothing mixes with results on standard output. It returns exit status
// 2, which lets a command end with "return usage()" on a bad command line; fail() returns 1 for a
// refusal by the module in the same way.
int usage() {
  std::fprintf(
      stderr,
      "usage: kyvant init\n"
      "       kyvant info [QUERY]\n"
      "       kyvant params [GENERIC...]\n"
      "       kyvant get NAME [GENERIC...]\n"
      "       kyvant set NAME VALUE [GENERIC...]\n"
      "       kyvant grab [GENERIC...] --frames N --out DIR [--async] [--data]\n"
      "       kyvant record --out FILE.vstr [--frames N] [--mode FRAME_MODE] [--rate FPS]\n");
  return 2;
}

// The operation's name and the raw result code are all the caller learns here; the code is not
// translated into words. Returning 1 lets callers write "return fail(...)", and their Session
// still closes the camera on the way out.
int fail(const char* what, Herror code) {
  std::fprintf(stderr, "kyvant: %s failed with host error %d\n", what, code);
  return 1;
}

// Which member of the value union may be read depends on the type tag, so each case touches its
// own member only. Integers are widened to long long to match %lld. Nine significant digits are
// enough to tell any two single-precision values apart, and 0.1 still prints as 0.1. A null string
// prints as an empty pair of quotes, and a type without a case prints as a question mark.
std::string valueText(const HostValue& v) {
  char text[64];
  switch (v.type) {
    case H_TYPE_INT:
      std::snprintf(text, sizeof text, "%lld", static_cast<long long>(v.value.l));
      return text;
    case H_TYPE_DOUBLE:
      std::snprintf(text, sizeof text, "%.9g", v.value.d);
      return text;
    case H_TYPE_STRING:
      return std::string("\"") + (v.value.s != nullptr ? v.value.s : "") + "\"";
    default:
      return "?";
  }
}

// Joins a tuple the way it would be read aloud: the values 1 and 2.5 become "1, 2.5". An empty
// tuple gives an empty string, which differs from the "-" that metadata() returns for a failed
// query.
std::string listText(const std::vector<HostValue>& values) {
  std::string text;
  for (size_t i = 0; i < values.size(); ++i) {
    if (i != 0) text += ", ";
    text += valueText(values[i]);
  }
  return text;
}

// A number where it reads as one, else a string, as a host program passes it.
HostValue parseValue(const char* text) {
  // Each conversion counts only if it used at least one character and stopped at the terminator.
  // "30" is therefore an integer, while "1.5" stops the integer parse at the point and becomes a
  // real. "1e3" becomes the real 1000, and "30fps" fails both tests and stays a string, as does an
  // empty argument.
  char* end = nullptr;
  const long long asInt = std::strtoll(text, &end, 10);
  if (end != text && *end == '\0') return acq::intValue(asInt);
  const double asReal = std::strtod(text, &end);
  if (end != text && *end == '\0') return acq::realValue(asReal);
  return acq::stringValue(text);
}

// Owns the loaded module and the open camera for the length of one command, so every early return
// cleans up. Both pointers start null and the destructor skips what was never obtained. Hand it on
// by pointer: a copy would run the same close and unload a second time.
struct Session {
  acq::Module* module = nullptr;
  acq::Instance* instance = nullptr;
  ~Session() {
    // The camera is closed first because closing goes through the module, which must still be
    // loaded at that point.
    if (instance != nullptr) acq::closeDevice(module, instance);
    if (module != nullptr) acq::unloadModule(module);
  }
};

// On failure session->module stays null, so the destructor has nothing to unload and the caller
// only has to return.
bool loadModule(Session* session) {
  std::string error;
  session->module = acq::loadModule("hAcqKyvant", &error);
  if (session->module == nullptr) {
    std::fprintf(stderr, "kyvant: cannot load the module: %s\n", error.c_str());
    return false;
  }
  return true;
}

// The entries are taken by value because an empty list is replaced here. The defaults are all or
// nothing: a single entry from the command line drops all three of them. If the open fails the
// module remains in the session, and the session's destructor unloads it.
int openDevice(Session* session, std::vector<std::string> generic) {
  if (!loadModule(session)) return 1;
  if (generic.empty()) generic = kDefaultGeneric;
  const Herror code = acq::openDevice(session->module, generic, &session->instance);
  if (code != H_MSG_OK) return fail("open", code);
  return 0;
}

// Only the module is loaded and no camera is opened, so this works with nothing connected. The
// record belongs to the loaded module, and session has to outlive every use of r. Missing
// operations are reported in the text and do not change the exit status.
int cmdInit() {
  Session session;
  if (!loadModule(&session)) return 1;
  const ClassRecord* r = session.module->record;
  std::printf("FGInit returned %d\n", session.module->initResult);
  std::printf("interface version   %d\n", r->interfaceVersion);
  std::printf("available           %d\n", r->available);
  std::printf("instances           %d of at most %d\n", r->numInstance, r->maxInstance);
  // Slots and names are parallel arrays: entry i of one describes entry i of the other. A new
  // operation needs an entry at the same place in both, and the count of 11 in the loop and in the
  // summary line has to follow.
  const void* slots[] = {reinterpret_cast<const void*>(r->openRequest),
                         reinterpret_cast<const void*>(r->open),
                         reinterpret_cast<const void*>(r->close),
                         reinterpret_cast<const void*>(r->grab),
                         reinterpret_cast<const void*>(r->grabStartAsync),
                         reinterpret_cast<const void*>(r->grabAsync),
                         reinterpret_cast<const void*>(r->grabData),
                         reinterpret_cast<const void*>(r->grabDataAsync),
                         reinterpret_cast<const void*>(r->info),
                         reinterpret_cast<const void*>(r->setParam),
                         reinterpret_cast<const void*>(r->getParam)};
  const char* names[] = {"open request", "open",      "close",           "grab", "start async grab",
                         "async grab",   "grab data", "async grab data", "info", "set param",
                         "get param"};
  int registered = 0;
  for (size_t i = 0; i < 11; ++i) {
    registered += slots[i] != nullptr;
    std::printf("  %-17s %s\n", names[i], slots[i] != nullptr ? "registered" : "missing");
  }
  std::printf("operations          %d of 11 registered\n", registered);
  std::printf("defaults            %d, %d, \"%s\", %.1f, %s, \"%s\", \"%s\", 0x%016llX\n",
              r->defaultInt1, r->defaultInt2, r->defaultText1, static_cast<double>(r->defaultReal),
              r->defaultFlag != 0 ? "true" : "false", r->defaultText2, r->defaultText3,
              static_cast<unsigned long long>(r->defaultAllBits));
  return 0;
}

// Prints the answer's text on the query's line and each value indented below it. A failure is
// reported here, so callers only pass the status on.
int printInfo(acq::Module* module, int32_t query) {
  acq::Info info;
  const Herror code = acq::info(module, query, &info);
  if (code != H_MSG_OK) return fail("info", code);
  std::printf("query %2d: %s\n", query, info.text.c_str());
  for (const HostValue& v : info.values) std::printf("          %s\n", valueText(v).c_str());
  return 0;
}

int cmdInfo(int argc, char** argv) {
  Session session;
  if (!loadModule(&session)) return 1;
  // One argument asks for one query by number; without one, a fixed list is asked in order, and
  // the first query that fails ends the run with status 1.
  if (argc > 0) return printInfo(session.module, std::atoi(argv[0]));
  for (int32_t query : {2, 3, 4, 5, 6, 13, 14, 23}) {
    if (printInfo(session.module, query) != 0) return 1;
  }
  return 0;
}

// Asks for a parameter's companion, named by joining the two parts with an underscore:
// "frame_rate" and "range" ask for "frame_rate_range". A refusal is an ordinary answer here, since
// a parameter need not have every companion, so it becomes "-" and the table goes on.
std::string metadata(Session* session, const std::string& name, const char* suffix) {
  std::vector<HostValue> values;
  const std::string full = name + "_" + suffix;
  if (acq::getParam(session->module, session->instance, full.c_str(), &values) != H_MSG_OK) {
    return "-";
  }
  return listText(values);
}

int cmdParams(int argc, char** argv) {
  Session session;
  if (openDevice(&session, std::vector<std::string>(argv, argv + argc)) != 0) return 1;
  std::vector<HostValue> names;
  const Herror code =
      acq::getParam(session.module, session.instance, "available_param_names", &names);
  if (code != H_MSG_OK) return fail("get available_param_names", code);
  std::printf("%-31s %-14s %-6s %-10s %s\n", "name", "value", "access", "visibility",
              "range / values");
  // The list of names drives the table, so no parameter name is built into the tool. A parameter
  // that cannot be read shows "-" as its value and keeps its row.
  for (const HostValue& n : names) {
    const std::string name = n.value.s;
    std::vector<HostValue> value;
    const std::string shown =
        acq::getParam(session.module, session.instance, name.c_str(), &value) == H_MSG_OK
            ? listText(value)
            : "-";
    // A parameter without a range may have a list of permitted values instead, so the second query
    // is made only when the first was refused.
    std::string range = metadata(&session, name, "range");
    if (range == "-") range = metadata(&session, name, "values");
    // The strings returned by metadata() are temporaries that live until the end of this
    // statement, which is long enough for printf to read them through c_str().
    std::printf("%-31s %-14s %-6s %-10s %s\n", name.c_str(), shown.c_str(),
                metadata(&session, name, "access").c_str(),
                metadata(&session, name, "visibility").c_str(), range.c_str());
    std::printf("    %s; %s\n", metadata(&session, name, "description").c_str(),
                metadata(&session, name, "category").c_str());
  }
  return 0;
}

int cmdGet(int argc, char** argv) {
  // The argument count is checked before anything is loaded, so a usage error costs no camera
  // open. The name is argv[0] and whatever follows it is a Generic entry; with nothing after it
  // the list is empty and openDevice() uses the defaults.
  if (argc < 1) return usage();
  Session session;
  if (openDevice(&session, std::vector<std::string>(argv + 1, argv + argc)) != 0) return 1;
  std::vector<HostValue> values;
  const Herror code = acq::getParam(session.module, session.instance, argv[0], &values);
  if (code != H_MSG_OK) return fail("get", code);
  std::printf("%s = %s\n", argv[0], listText(values).c_str());
  return 0;
}

int cmdSet(int argc, char** argv) {
  if (argc < 2) return usage();
  Session session;
  if (openDevice(&session, std::vector<std::string>(argv + 2, argv + argc)) != 0) return 1;
  // The type sent to the module follows from how the text reads in parseValue(), not from the
  // parameter's own type: 30 goes as an integer and 30.0 as a real.
  const Herror code = acq::setParam(session.module, session.instance, argv[0], parseValue(argv[1]));
  if (code != H_MSG_OK) return fail("set", code);
  // This repeats the text as typed; the parameter is not read back.
  std::printf("%s set to %s\n", argv[0], argv[1]);
  return 0;
}

// What one frame's images are written as: 8- and 16-bit images as they are,
// a colourised view of every 16-bit image, three planes as one colour PNG,
// and three consecutive 16-bit signed images as a point cloud.
int writeFrame(const std::string& dir, int frame, const std::vector<HostImage>& images,
               const std::vector<int32_t>& groups) {
  int files = 0;
  // Index of the current channel's first image. Channels take one or more images each, so it moves
  // by the group's size: groups of 1, 3 and 1 start at images 0, 1 and 4. The group sizes together
  // must not exceed the number of images.
  size_t at = 0;
  char base[64];
  for (size_t g = 0; g < groups.size(); ++g) {
    std::snprintf(base, sizeof base, "/frame%04d_ch%02zu", frame, g);
    const HostImage& image = images[at];
    const size_t pixels = static_cast<size_t>(image.width) * static_cast<size_t>(image.height);
    if (groups[g] == 3) {
      // Three separate planes are woven into one buffer: pixel i of plane c lands at 3 * i + c, so
      // the second plane's value for pixel 2 is byte 7. The size comes from the first plane, so
      // all three must be byte images of that size.
      std::vector<uint8_t> rgb(pixels * 3);
      for (size_t i = 0; i < pixels; ++i) {
        for (size_t c = 0; c < 3; ++c)
          rgb[3 * i + c] = static_cast<uint8_t*>(images[at + c].pixel)[i];
      }
      files +=
          tools::writePng(dir + base + "_colour.png", image.width, image.height, 3, 8, rgb.data());
    } else if (image.kind == H_IMAGE_BYTE) {
      files += tools::writePng(dir + base + ".png", image.width, image.height, 1, 8, image.pixel);
    } else if (image.kind == H_IMAGE_UINT2 || image.kind == H_IMAGE_INT2) {
      files += tools::writePng(dir + base + ".png", image.width, image.height, 1, 16, image.pixel);
      const uint16_t* v = static_cast<const uint16_t*>(image.pixel);
      // Starting at 1 rather than 0 keeps the division below defined for an image that is zero
      // everywhere.
      uint16_t hi = 1;
      for (size_t i = 0; i < pixels; ++i) hi = v[i] > hi ? v[i] : hi;
      std::vector<uint8_t> rgb(pixels * 3);
      for (size_t i = 0; i < pixels; ++i) {
        const double t = static_cast<double>(v[i]) / hi;  // near red, far blue
        rgb[3 * i] = static_cast<uint8_t>(255 * (1 - t));
        // Green rises to its peak at the middle and falls again, between falling red and rising
        // blue. With hi = 4000, a value of 0 gives (255, 0, 0), 1000 gives (191, 127, 63), 2000
        // gives (127, 255, 127) and 4000 gives (0, 0, 255). The scale is per image, so equal
        // colours in two frames need not mean equal values.
        rgb[3 * i + 1] = static_cast<uint8_t>(255 * (t < 0.5 ? 2 * t : 2 - 2 * t));
        rgb[3 * i + 2] = static_cast<uint8_t>(255 * t);
      }
      files +=
          tools::writePng(dir + base + "_view.png", image.width, image.height, 3, 8, rgb.data());
    }
    // Advances even when the kind matched no branch and nothing was written, so later channels
    // stay aligned with their images.
    at += static_cast<size_t>(groups[g]);
  }
  // X, Y and Z come as three consecutive signed 16-bit single images.
  for (size_t i = 0; i + 2 < images.size(); ++i) {
    if (images[i].kind != H_IMAGE_INT2 || images[i + 1].kind != H_IMAGE_INT2 ||
        images[i + 2].kind != H_IMAGE_INT2) {
      continue;
    }
    const size_t pixels =
        static_cast<size_t>(images[i].width) * static_cast<size_t>(images[i].height);
    std::vector<tools::Point> points;
    for (size_t p = 0; p < pixels; ++p) {
      const float x = static_cast<int16_t*>(images[i].pixel)[p];
      const float y = static_cast<int16_t*>(images[i + 1].pixel)[p];
      const float z = static_cast<int16_t*>(images[i + 2].pixel)[p];
      // Pixels whose third coordinate is zero or negative are left out, so the cloud can hold
      // fewer points than the image has pixels.
      if (z > 0) points.push_back({x, y, z});
    }
    std::snprintf(base, sizeof base, "/frame%04d_points.ply", frame);
    files += tools::writePly(dir + base, points);
    // Only the first such triple is written, because the file name carries the frame number alone
    // and a second cloud would land on the same name.
    break;
  }
  return files;
}

int cmdGrab(int argc, char** argv) {
  std::vector<std::string> generic;
  int frames = 10;
  std::string out;
  bool async = false, data = false;
  for (int i = 0; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--frames" && i + 1 < argc) {
      frames = std::atoi(argv[++i]);
    } else if (arg == "--out" && i + 1 < argc) {
      out = argv[++i];
    } else if (arg == "--async") {
      async = true;
    } else if (arg == "--data") {
      data = true;
    } else {
      // Words that match no option are taken as Generic entries, so options and entries may be
      // mixed in any order.
      generic.push_back(arg);
    }
  }
  if (out.empty() || frames < 1) return usage();
  std::error_code made;
  // An existing folder is no error here, and files of the same name in it are reused. This comes
  // before the camera is opened, so a bad path fails early.
  std::filesystem::create_directories(out, made);
  if (made) {
    std::fprintf(stderr, "kyvant: cannot create %s: %s\n", out.c_str(), made.message().c_str());
    return 1;
  }
  Session session;
  if (openDevice(&session, generic) != 0) return 1;
  if (async) acq::grabStartAsync(session.module, session.instance, -1.0);

  // The clock starts after the open and runs through the file writing, so the rate shown is that
  // of grabbing and saving together.
  const auto start = std::chrono::steady_clock::now();
  int files = 0;
  size_t imagesPerFrame = 0;
  for (int f = 0; f < frames; ++f) {
    acq::GrabData grabbed;
    Herror code;
    if (data) {
      code = async ? acq::grabDataAsync(session.module, session.instance, -1.0, &grabbed)
                   : acq::grabData(session.module, session.instance, &grabbed);
    } else {
      code = async ? acq::grabAsync(session.module, session.instance, -1.0, &grabbed.images)
                   : acq::grab(session.module, session.instance, &grabbed.images);
      // Without the per-channel counts, group the planes of a colour
      // channel by their shape: three byte images in a row.
      for (size_t i = 0; i < grabbed.images.size(); ++i) {
        const bool triple = i + 2 < grabbed.images.size() &&
                            grabbed.images[i].kind == H_IMAGE_BYTE &&
                            grabbed.images[i + 1].kind == H_IMAGE_BYTE &&
                            grabbed.images[i + 2].kind == H_IMAGE_BYTE;
        // Rebuilds the channel sizes that writeFrame() needs. Three byte images followed by one
        // 16-bit image give 3, 1; two byte images give 1, 1. After a triple the index skips its
        // other two planes, with the loop's own step making the third.
        grabbed.numChannel.push_back(triple ? 3 : 1);
        if (triple) i += 2;
      }
    }
    if (code != H_MSG_OK) return fail("grab", code);
    imagesPerFrame = grabbed.images.size();
    files += writeFrame(out, f, grabbed.images, grabbed.numChannel);
    // The images are released only after writeFrame() has read their pixels, once per frame, so
    // memory does not grow with the number of frames.
    acq::releaseImages(&grabbed.images);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The carriage return makes each progress line overwrite the last. It goes to standard error
    // and leaves standard output with the summary alone.
    std::fprintf(stderr, "\rframe %d/%d  %.1f frames/s", f + 1, frames,
                 seconds > 0 ? (f + 1) / seconds : 0.0);
  }
  std::fprintf(stderr, "\n");
  std::printf("grabbed %d frames, %zu images per frame, %d files written to %s\n", frames,
              imagesPerFrame, files, out.c_str());
  return 0;
}

// A stream file from a simulated camera, for device_type=15 to play back.
int cmdRecord(int argc, char** argv) {
  std::string out;
  int frames = 50;
  int mode = 1;
  double rate = 40.0;
  // Every option here takes a value, so the words are read two at a time. An odd word at the end
  // is not visited by this loop; the argc % 2 test after it turns that into a usage error.
  for (int i = 0; i + 1 < argc; i += 2) {
    const std::string arg = argv[i];
    if (arg == "--out") {
      out = argv[i + 1];
    } else if (arg == "--frames") {
      frames = std::atoi(argv[i + 1]);
    } else if (arg == "--mode") {
      mode = std::atoi(argv[i + 1]);
    } else if (arg == "--rate") {
      rate = std::atof(argv[i + 1]);
    } else {
      return usage();
    }
  }
  if (out.empty() || argc % 2 != 0) return usage();
  // This calls the device library directly, with no Session and no module loaded, so the status
  // printed on failure is a device status and not a host error code.
  const KYVStatus status =
      kyvRecordStream(out.c_str(), static_cast<uint32_t>(mode), frames, static_cast<float>(rate));
  if (status != KYV_OK) {
    std::fprintf(stderr, "kyvant: recording failed with device status %d\n", status);
    return 1;
  }
  std::printf("recorded %d frames of frame mode %d to %s\n", frames, mode, out.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Set before any command runs, so it is in force for every module load and open that follows.
  kyvSetLiveAcquisition(1);
  // No command at all means init. Past this line argc is at least 2, so argc - 2 cannot be
  // negative and each command sees only its own words.
  if (argc < 2) return cmdInit();
  const std::string command = argv[1];
  if (command == "init") return cmdInit();
  if (command == "info") return cmdInfo(argc - 2, argv + 2);
  if (command == "params") return cmdParams(argc - 2, argv + 2);
  if (command == "get") return cmdGet(argc - 2, argv + 2);
  if (command == "set") return cmdSet(argc - 2, argv + 2);
  if (command == "grab") return cmdGrab(argc - 2, argv + 2);
  if (command == "record") return cmdRecord(argc - 2, argv + 2);
  return usage();
}
