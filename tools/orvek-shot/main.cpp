// orvek-shot: pictures of the editor after a script of user actions. An instance is made through
// the offline host (after a state, a preset, imported recordings or the dice, as orvek-render
// takes them), its editor is opened headless at a scale, and the script's actions are replayed at
// editor coordinates; "shot FILE.png" writes the editor as it stands. Without a script the editor
// is written as it opens, to -o. --audio-first SECONDS plays that long before the editor opens, as
// a host whose engine runs before it shows the window.
//
// The script language is kScriptHelp below (shown by --help).
//
// Sections: the command line | the instance | the script | main.
#include <CLI/CLI.hpp>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "framework/IByteChunk.h"
#include "framework/PluginFactory.h"
#include "framework/host/OfflineHost.h"
#include "framework/igraphics/HeadlessPlatform.h"
#include "framework/igraphics/IGEditorDelegate.h"
#include "framework/igraphics/IGraphics.h"
#include "tools/user-actions/UserActions.h"

// Builds one plug-in instance without a real host or window, drives it through a fixed sequence
// and writes PNG pictures of its editor. The parsed options decide which optional stages run:
// restore, set-up, imports, dice, early audio, then the editor. Script lines are split into words
// and passed one at a time to a runner that sends them to the editor as mouse, key, prompt or
// audio events. The first action that fails ends the script. The process exits with 0 on success
// or help, 2 for bad options and 1 for a failure later on.
iplug::PluginFactory* GetPluginFactory();
void registerTambrelEditor();  // the editor library's registration with the plug-in

namespace {

using iplug::igraphics::HeadlessPlatform;
using iplug::igraphics::IGraphics;
using iplug::igraphics::IMouseMod;

constexpr int kSettleFrames = 4;  // the display ticks after opening that refresh the track controls

// ---- The command line

struct Options {
  // Empty means not given. Once parseOptions returns true, at least one of output and script is
  // non-empty.
  std::string output;
  std::string script;
  double scale = 1.0;
  std::string state;
  std::string preset;
  std::vector<std::string> imports;
  // Negative means no roll. The option's range starts at 0, so a seed from the command line cannot
  // be mistaken for this default. A double holds every whole number up to 4294967295 exactly, so
  // the later cast to uint32_t keeps the seed.
  double dice = -1;
  double rate = 48000.0;
  int block = 256;
  double audioFirst = 0.0;  // seconds rendered before the editor opens
};

// The script language, for --help.
constexpr const char* kScriptHelp =
    "Script (--script FILE): one action a line; \"#\" starts a comment; words are separated by\n"
    "blanks (\"...\" quotes one word). Coordinates are editor pixels at scale 1 (792 x 602).\n"
    "  click X Y | rclick X Y | dblclick X Y | hover X Y\n"
    "  drag X1 Y1 X2 Y2 [STEPS]     press at 1, move in STEPS steps (default 8), release at 2\n"
    "  wheel X Y DELTA\n"
    "  key [ctrl+][shift+][alt+]KEY a letter, a digit or space, enter, escape, tab, delete\n"
    "  drop X Y PATH...             files or folders dropped at the point\n"
    "  menu TEXT [TEXT...]          the next menu's item reached through these texts\n"
    "  type TEXT                    completes the open text entry with TEXT\n"
    "  answer ok|cancel|yes|no      the next message box\n"
    "  answer-file PATH...          the next file prompt chooses these paths\n"
    "  cancel-file                  the next file prompt is cancelled\n"
    "  ticks N                      N display frames\n"
    "  audio SECONDS                renders that much audio (the UI timer runs meanwhile)\n"
    "  shot FILE.png                writes the editor's picture\n"
    "\n"
    "Files: sounds, presets and settings live under $ORVEK_DATA_ROOT when it is set, else\n"
    "$XDG_DATA_HOME/Quillmoor/, else ~/.local/share/Quillmoor/.";

// A range check whose text the option's own help already gives.
CLI::Validator within(double lo, double hi) { return CLI::Range(lo, hi).description(""); }

// Returns true when the run should go on. On false the caller exits with exitCode, which is 0
// after help and 2 after a usage error; exitCode is left alone on success.
bool parseOptions(int argc, char** argv, Options& o, int& exitCode) {
  CLI::App app("Pictures of the Orvek editor after a script of user actions", "orvek-shot");
  app.footer(kScriptHelp);
  app.add_option("-o,--output", o.output, "PNG of the editor as it opens (without --script)")
      ->type_name("FILE.png");
  app.add_option("--script", o.script, "file of user actions (the script language below)")
      ->type_name("FILE");
  app.add_option("--scale", o.scale, "editor scale, 0.1 to 4 (default 1)")
      ->type_name("SCALE")
      ->check(within(0.1, 4.0));
  app.add_option("--state", o.state, "restore a saved host state first")->type_name("FILE");
  app.add_option("--preset", o.preset, "load a preset file first")->type_name("FILE");
  // Without allow_extra_args(false) a vector option would also take the words that follow its
  // value. With it, each folder needs its own --import.
  app.add_option("--import", o.imports, "import the recordings under FOLDER, as a drop (repeatable)")
      ->type_name("FOLDER")
      ->allow_extra_args(false);
  app.add_option("--dice", o.dice, "then roll the dice from SEED, 0 to 4294967295")
      ->type_name("SEED")
      ->check(within(0.0, 4294967295.0));
  app.add_option("--rate", o.rate, "sample rate, 8000 to 384000 (default 48000)")
      ->type_name("HZ")
      ->check(within(8000.0, 384000.0));
  // The lower bound matters beyond the set-up: the audio loops advance by this many frames, so a
  // block of 0 would never finish.
  app.add_option("--block", o.block, "frames per process call, 1 to 8192 (default 256)")
      ->type_name("FRAMES")
      ->check(within(1, 8192));
  app.add_option("--audio-first", o.audioFirst,
                 "render SECONDS of audio before the editor opens, as a host whose engine runs "
                 "before it shows the window (the UI timer runs meanwhile), up to 600")
      ->type_name("SECONDS")
      ->check(within(0.0, 600.0));
  try {
    // CLI11 reports help as an exception derived from ParseError, so its handler has to come
    // first; otherwise --help would be printed as an error with exit code 2.
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    std::fputs(app.help().c_str(), stdout);
    exitCode = 0;
    return false;
  } catch (const CLI::ParseError& e) {
    std::fprintf(stderr, "orvek-shot: %s\nRun orvek-shot --help for the options.\n", e.what());
    exitCode = 2;
    return false;
  }
  if (o.output.empty() && o.script.empty()) {
    std::fputs("orvek-shot: give -o FILE.png or --script FILE\n", stderr);
    exitCode = 2;
    return false;
  }
  return true;
}

// ---- The instance

void runHostTimer(void* host) { static_cast<iplug::OfflineHost*>(host)->runTimer(); }

// ---- The script

std::vector<std::string> words(const std::string& line) {
  std::vector<std::string> out;
  std::string word;
  // any records that a word has begun, even with no characters in it, so "" yields an empty word
  // while a run of blanks yields none.
  bool quoted = false, any = false;
  for (char c : line) {
    if (c == '"') {
      quoted = !quoted;
      any = true;
    } else if (!quoted && c == '#') {
      break;
    } else if (!quoted && std::isspace(static_cast<unsigned char>(c))) {
      if (any) out.push_back(word);
      word.clear();
      any = false;
    } else {
      word += c;
      any = true;
    }
  }
  // The last word has no blank after it, so it is added here, as is one cut off by # or by the end
  // of the line inside quotes.
  if (any) out.push_back(word);
  return out;
}

// Accepts the word only if strtof consumes all of it and the result is finite: 12.5 passes, while
// 12px, an empty word and inf are refused. value is overwritten even when the result is false.
bool number(const std::string& text, float& value) {
  char* end = nullptr;
  value = std::strtof(text.c_str(), &end);
  return end != text.c_str() && *end == 0 && std::isfinite(value);
}

// Strips lower-case modifier prefixes in any order, then matches the rest against the named keys
// or a single letter or digit. For example, ctrl+z gives text z with key code 'Z' and ctrl set;
// shift+a gives text A with key code 'A' and shift set.
bool keyPress(const std::string& spec, iplug::IKeyPress& key) {
  std::string rest = spec;
  bool shift = false, ctrl = false, alt = false;
  for (;;) {
    if (rest.rfind("ctrl+", 0) == 0) ctrl = true, rest = rest.substr(5);
    else if (rest.rfind("shift+", 0) == 0) shift = true, rest = rest.substr(6);
    else if (rest.rfind("alt+", 0) == 0) alt = true, rest = rest.substr(4);
    else break;
  }
  struct Named {
    const char* name;
    int vk;
    const char* text;
  } named[] = {{"space", ' ', " "}, {"enter", 0x0D, ""}, {"escape", 0x1B, ""}, {"tab", 0x09, ""},
               {"delete", 0x2E, ""}, {"backspace", 0x08, ""}};
  for (const Named& n : named)
    if (rest == n.name) {
      key = iplug::IKeyPress(n.text, n.vk, shift, ctrl, alt);
      return true;
    }
  // This also refuses a spec that ends after its modifiers, such as ctrl+, because rest is then
  // empty.
  if (rest.size() != 1 || !std::isalnum(static_cast<unsigned char>(rest[0]))) return false;
  const char c = rest[0];
  const char text[2] = {shift ? static_cast<char>(std::toupper(c)) : c, 0};
  key = iplug::IKeyPress(text, std::toupper(static_cast<unsigned char>(c)), shift, ctrl, alt);
  return true;
}

// Replays actions on an open editor. It owns nothing and keeps references to the host, the editor
// and its platform, so it must not be used after the window is closed.
class ScriptRunner {
 public:
  ScriptRunner(iplug::OfflineHost& host, IGraphics& g, int block)
      : host_(host), g_(g), platform_(static_cast<HeadlessPlatform&>(g.GetPlatform())), block_(block) {}

  bool shot(const std::string& path) {
    // A frame runs before the drawing so that pending display updates reach the picture. Each shot
    // therefore also advances the editor by one frame.
    g_.OnFrame();
    g_.DrawAll();
    if (!g_.WritePNG(path.c_str())) {
      std::fprintf(stderr, "orvek-shot: cannot write %s\n", path.c_str());
      return false;
    }
    std::printf("wrote %s (%d x %d)\n", path.c_str(), g_.PixelWidth(), g_.PixelHeight());
    return true;
  }

  // One action; false with a message (naming the line) when it cannot be done.
  bool run(const std::vector<std::string>& w, int lineNo) {
    // w must hold at least one word; the caller skips empty lines.
    const std::string& verb = w[0];
    float v[5] = {};
    // Parses count words starting at w[from] into v[0] onwards. Longer lines pass, which lets drag
    // and drop read their further words themselves. count must not exceed the size of v.
    auto numbers = [&](size_t from, size_t count) {
      if (w.size() < from + count) return false;
      for (size_t i = 0; i < count; ++i)
        if (!number(w[from + i], v[i])) return false;
      return true;
    };
    auto fail = [&](const char* why) {
      std::fprintf(stderr, "orvek-shot: line %d: %s: %s\n", lineNo, verb.c_str(), why);
      return false;
    };
    const IMouseMod left(true), right(false, true);
    if (verb == "click" || verb == "rclick") {
      if (!numbers(1, 2)) return fail("wants X Y");
      g_.OnMouseDown(v[0], v[1], verb == "click" ? left : right);
      g_.OnMouseUp(v[0], v[1], verb == "click" ? left : right);
    } else if (verb == "dblclick") {
      if (!numbers(1, 2)) return fail("wants X Y");
      for (int i = 0; i < 2; ++i) {
        g_.OnMouseDown(v[0], v[1], left);
        g_.OnMouseUp(v[0], v[1], left);
      }
    } else if (verb == "hover") {
      if (!numbers(1, 2)) return fail("wants X Y");
      g_.OnMouseOver(v[0], v[1], IMouseMod());
    } else if (verb == "drag") {
      if (!numbers(1, 4)) return fail("wants X1 Y1 X2 Y2 [STEPS]");
      float steps = 8.f;
      if (w.size() > 5 && (!number(w[5], steps) || steps < 1.f)) return fail("STEPS is a whole number from 1");
      const int n = static_cast<int>(steps);
      // The pointer is moved to the start before the press, as a real mouse would arrive there.
      g_.OnMouseOver(v[0], v[1], IMouseMod());
      g_.OnMouseDown(v[0], v[1], left);
      // Step i lands at the fraction i/n of the way, so the last one reaches the end point. drag
      // 100 50 180 50 4 visits x = 120, 140, 160 and 180. A frame after each step lets the editor
      // update during the movement.
      for (int i = 1; i <= n; ++i) {
        const float f = static_cast<float>(i) / static_cast<float>(n);
        g_.OnMouseDrag(v[0] + (v[2] - v[0]) * f, v[1] + (v[3] - v[1]) * f, left);
        g_.OnFrame();
      }
      g_.OnMouseUp(v[2], v[3], left);
    } else if (verb == "wheel") {
      if (!numbers(1, 3)) return fail("wants X Y DELTA");
      g_.OnMouseWheel(v[0], v[1], IMouseMod(), v[2]);
    } else if (verb == "key") {
      iplug::IKeyPress key;
      if (w.size() != 2 || !keyPress(w[1], key)) return fail("wants one key, such as ctrl+z");
      g_.OnKeyDown(0.f, 0.f, key);
      g_.OnKeyUp(0.f, 0.f, key);
    } else if (verb == "drop") {
      // Four words is the minimum: the verb, X, Y and one path. The paths begin at index 3.
      if (!numbers(1, 2) || w.size() < 4) return fail("wants X Y PATH...");
      if (!g_.OnDrop(std::vector<std::string>(w.begin() + 3, w.end()), v[0], v[1]))
        return fail("nothing there takes files");
    } else if (verb == "menu") {
      if (w.size() < 2) return fail("wants the item's texts");
      // This sets the choice for the next menu, so the line goes before the action that opens it.
      // The answer and file prompt actions follow the same order.
      platform_.ChooseMenuText(std::vector<std::string>(w.begin() + 1, w.end()));
    } else if (verb == "type") {
      if (w.size() != 2) return fail("wants one TEXT (quote it)");
      // Unlike the menu and prompt answers, this needs an entry that is already open, so it comes
      // after the action that opens it.
      if (!g_.CompleteTextEntry(w[1].c_str())) return fail("no text entry is open");
    } else if (verb == "answer") {
      using namespace iplug::igraphics;
      // A missing or surplus word becomes an empty string, which matches no answer and ends in the
      // same failure as an unknown one.
      const std::string a = w.size() == 2 ? w[1] : "";
      const EMsgBoxResult r = a == "ok" ? kOK : a == "cancel" ? kCANCEL : a == "yes" ? kYES : a == "no" ? kNO : kNoResult;
      if (r == kNoResult) return fail("wants ok, cancel, yes or no");
      platform_.AnswerMessageBox(r);
    } else if (verb == "answer-file") {
      if (w.size() < 2) return fail("wants PATH...");
      // A single path goes to the one-file prompt call, several to the multi-file one.
      if (w.size() == 2) platform_.AnswerFilePrompt(w[1]);
      else platform_.AnswerFilesPrompt(std::vector<std::string>(w.begin() + 1, w.end()));
    } else if (verb == "cancel-file") {
      platform_.CancelFilePrompt();
    } else if (verb == "ticks") {
      if (!numbers(1, 1) || v[0] < 0.f) return fail("wants N");
      for (int i = 0; i < static_cast<int>(v[0]); ++i) g_.OnFrame();
    } else if (verb == "audio") {
      if (!numbers(1, 1) || v[0] < 0.f) return fail("wants SECONDS");
      // Rounds to whole frames. At 48000 Hz, 0.01 seconds is 480 frames, which with a block of 256
      // is rendered as 256 and then 224, with a display frame after each block.
      const int64_t frames = static_cast<int64_t>(std::llround(v[0] * host_.sampleRate()));
      for (int64_t done = 0; done < frames; done += block_) {
        host_.processBlock(static_cast<int>(std::min<int64_t>(block_, frames - done)));
        g_.OnFrame();
      }
    } else if (verb == "shot") {
      if (w.size() != 2) return fail("wants FILE.png");
      return shot(w[1]);
    } else {
      return fail("unknown action");
    }
    return true;
  }

 private:
  iplug::OfflineHost& host_;
  IGraphics& g_;
  // Obtained by an unchecked static_cast, so the editor must have been opened on the headless
  // platform.
  HeadlessPlatform& platform_;
  // The largest number of frames per process call; runShot passes the same value to the host's
  // set-up.
  int block_;
};

// Runs the stages in order and returns the exit code. The early returns all come before an editor
// is open; from then on failures go into status so that the window is still closed at the end.
int runShot(const Options& o) {
  registerTambrelEditor();
  iplug::PluginFactory* factory = GetPluginFactory();
  iplug::OfflineHost host(*factory, "orvek-shot");
  // The factory is needed only to construct the host, so this function's hold on it ends here and
  // the pointer is not used again.
  factory->release();
  if (!host.loaded()) {
    std::fprintf(stderr, "orvek-shot: %s\n", host.error().c_str());
    return 1;
  }
  if (!restoreProject(host, o.preset, o.state, "orvek-shot")) return 1;
  if (!host.setup(o.rate, o.block, 1)) {
    std::fputs("orvek-shot: the instrument refused the set-up\n", stderr);
    return 1;
  }
  for (const std::string& folder : o.imports) {
    DropImportReport report;
    importFolderAsDrop(host.plugin(), folder, runHostTimer, &host, report);
    std::printf("imported %d of %d audio files from %s\n", report.imported, report.found, folder.c_str());
  }
  // The roll follows the imports, so it works on an instance that already has those recordings.
  if (o.dice >= 0) {
    rollDice(host.plugin(), DiceRoll::kBoth, static_cast<uint32_t>(o.dice));
    host.runTimer();
  }
  const auto firstFrames = static_cast<int64_t>(std::llround(o.audioFirst * o.rate));
  for (int64_t done = 0; done < firstFrames; done += o.block) {
    host.processBlock(static_cast<int>(std::min<int64_t>(o.block, firstFrames - done)));
    // No editor exists yet to receive OnFrame, so the host's timer is run directly after each
    // block.
    host.runTimer();
  }
  auto& delegate = dynamic_cast<iplug::igraphics::IGEditorDelegate&>(host.plugin());
  IGraphics* g = delegate.OpenWindow(nullptr);
  if (g == nullptr) {
    std::fputs("orvek-shot: the instrument has no editor\n", stderr);
    return 1;
  }
  // Width and height are handed back unchanged and only the scale differs, so a script's
  // coordinates stay the same at every scale.
  g->Resize(g->Width(), g->Height(), static_cast<float>(o.scale), true);
  // These frames run with or without a script, so the first action already meets a settled editor.
  for (int i = 0; i < kSettleFrames; ++i) g->OnFrame();
  ScriptRunner runner(host, *g, o.block);
  int status = 0;
  if (o.script.empty()) {
    status = runner.shot(o.output) ? 0 : 1;
  } else {
    std::ifstream in(o.script);
    if (!in) {
      std::fprintf(stderr, "orvek-shot: cannot read %s\n", o.script.c_str());
      status = 1;
    }
    std::string line;
    // status is tested before getline, so an unreadable file or a failed action stops the reading
    // at once. Blank and comment lines are counted too, which keeps the numbers in messages in
    // step with the file.
    for (int lineNo = 1; status == 0 && std::getline(in, line); ++lineNo) {
      const std::vector<std::string> w = words(line);
      if (!w.empty() && !runner.run(w, lineNo)) status = 1;
    }
    // With both options given, -o receives the editor as it stands after the last action, and only
    // if the whole script succeeded.
    if (status == 0 && !o.output.empty()) status = runner.shot(o.output) ? 0 : 1;
  }
  delegate.CloseWindow();
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  int exitCode = 0;
  if (!parseOptions(argc, argv, options, exitCode)) return exitCode;
  return runShot(options);
}
