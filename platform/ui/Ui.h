// The window layer: one form with plain control objects, the boxes the front end shows, the
// file-open dialog and the activation event. The front end sets the controls' properties and
// never talks to a window toolkit; a Backend renders the form and delivers the user's clicks.
//
// Every text here is a code page 1252 byte string; a backend converts it for display. A line
// break inside a box text is LF followed by CR (0x0A 0x0D) and shows as one break.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace ui {

class Backend;
class TForm;

// Colours as 0xRRGGBB.
inline constexpr std::uint32_t kBlack = 0x000000;
inline constexpr std::uint32_t kWhite = 0xFFFFFF;

// Pictures compiled into the program; the backend that draws them knows their pixels.
enum class Artwork { None, Background, Icon };

// A picture given as pixels: Width * Height * 3 bytes, rows top-down, R G B.
struct TPicture {
  int Width = 0;
  int Height = 0;
  std::vector<std::uint8_t> Rgb;
};

enum class ControlKind { Button, Label, Image, Memo };

class TControl {
 public:
  TControl(ControlKind kind, std::string name) : Kind(kind), Name(std::move(name)) {}
  virtual ~TControl() = default;
  TControl(const TControl&) = delete;
  TControl& operator=(const TControl&) = delete;

  void Show() { Visible = true; }
  void Hide() { Visible = false; }
  void SetBounds(int left, int top, int width, int height) {
    Left = left;
    Top = top;
    Width = width;
    Height = height;
  }

  const ControlKind Kind;
  const std::string Name;
  int Left = 0;
  int Top = 0;
  int Width = 0;
  int Height = 0;
  bool Visible = true;
  bool Enabled = true;
  int TabOrder = -1;  // -1: not a tab stop
  std::function<void()> OnClick;
};

class TButton : public TControl {
 public:
  explicit TButton(std::string name) : TControl(ControlKind::Button, std::move(name)) {}
  std::string Caption;
};

class TLabel : public TControl {
 public:
  explicit TLabel(std::string name) : TControl(ControlKind::Label, std::move(name)) {}
  std::string Caption;
  bool AutoSize = true;          // the width follows the caption
  std::uint32_t Color = kWhite;  // background
};

class TImage : public TControl {
 public:
  explicit TImage(std::string name) : TControl(ControlKind::Image, std::move(name)) {}
  Artwork Picture = Artwork::None;
  TPicture Pixels;  // drawn when Picture is Artwork::None and Pixels is not empty
};

// A memo's lines as a set of slots: writing a slot replaces its whole text. A write beyond the
// last slot adds empty slots up to it, so that a log keeps every line it is given however many
// slots it started with; a write to a negative slot is dropped. A slot's text is one line however
// wide it is drawn.
class TStrings {
 public:
  int Count() const { return static_cast<int>(slots_.size()); }
  const std::string& operator[](int index) const { return slots_.at(static_cast<size_t>(index)); }
  // Replaces slot index, adding slots up to it when it lies beyond the last; a negative index
  // changes nothing.
  void Set(int index, std::string text) {
    if (index < 0) return;
    if (index >= Count()) slots_.resize(static_cast<size_t>(index) + 1);
    std::string& slot = slots_[static_cast<size_t>(index)];
    const bool changed = slot != text;
    slot = std::move(text);
    ++revision_;
    if (changed && OnChange) OnChange(index, slot);
  }
  // Replaces every slot at once: a backend shows the new lines in one step.
  void Assign(std::vector<std::string> lines) {
    slots_ = std::move(lines);
    assignRevision_ = ++revision_;
  }
  // The text with every slot but the last followed by a line break (CR LF), as a memo holds it.
  std::string Text() const {
    std::string text;
    for (size_t i = 0; i < slots_.size(); ++i) {
      text += slots_[i];
      if (i + 1 < slots_.size()) text += "\r\n";
    }
    return text;
  }
  // Grows on every change, so a backend can tell whether to redraw.
  std::uint64_t Revision() const { return revision_; }
  // The revision of the last Assign: while it stays the same, the slots a backend shows changed
  // one by one (Set) since it last looked.
  std::uint64_t AssignRevision() const { return assignRevision_; }
  // Told of every slot whose text Set changes, as it happens: for a backend that shows the lines
  // as a stream rather than a box.
  std::function<void(int index, const std::string& text)> OnChange;

 private:
  std::vector<std::string> slots_;
  std::uint64_t revision_ = 0;
  std::uint64_t assignRevision_ = 0;
};

enum class TScrollStyle { None, Both };

class TMemo : public TControl {
 public:
  explicit TMemo(std::string name) : TControl(ControlKind::Memo, std::move(name)) {}
  TStrings Lines;
  bool ReadOnly = false;
  bool WordWrap = true;
  TScrollStyle ScrollBars = TScrollStyle::None;
};

// The file-open dialog. Execute shows it; on a confirmed choice FileName holds the chosen
// file's full path, on a cancel FileName keeps what it held.
class TOpenDialog {
 public:
  explicit TOpenDialog(TForm& owner) : owner_(owner) {}
  bool Execute();

  std::string FileName;
  std::string Filter;  // "description|pattern|description|pattern..."
  std::string Title;
  std::string InitialDir;
  bool HideReadOnly = false;  // no read-only check box

 private:
  TForm& owner_;
};

enum class TBorderStyle { Sizeable, ToolWindow };

// What a backend does for a form: draw it, deliver the user's input through TForm::Click and
// TForm::Activate, show boxes and dialogs, and run the message loop.
class Backend {
 public:
  virtual ~Backend() = default;
  // A message box with no icon and one button "OK"; returns when it is closed.
  virtual void ShowMessage(const std::string& title, const std::string& text) = 0;
  // A confirmation box with a question-mark icon and the buttons "&Ja" (default) and "&Nein";
  // Escape and the close box answer "&Nein". True for "&Ja".
  virtual bool Confirm(const std::string& title, const std::string& text) = 0;
  // The standard error box: error icon, one button "OK". The text is shown as given.
  virtual void ShowError(const std::string& title, const std::string& text) = 0;
  // Runs the file-open dialog; on a confirmed choice sets dialog.FileName and returns true.
  virtual bool ExecuteOpenDialog(TOpenDialog& dialog) = 0;
  // Shows the form and runs the message loop until the form is closed.
  virtual void Run(TForm& form) = 0;
  // Asks the loop to end: the form's window goes away.
  virtual void Close(TForm& form) = 0;
  // Dispatches every pending message (the engine calls this while it works).
  virtual void PumpMessages() = 0;
  // True while the key with this Windows virtual-key code is down (asynchronous state).
  virtual bool KeyDown(int virtualKey) = 0;
  // Brings the screen up to date after a handler changed controls.
  virtual void Refresh(TForm& form) = 0;
};

// The error box text: the exception's text with a full stop added when its last character
// sorts above "." (compared as unsigned bytes).
std::string CompleteErrorText(std::string text);

class TForm {
 public:
  explicit TForm(Backend& backend) : backend_(backend) {}
  virtual ~TForm() = default;
  TForm(const TForm&) = delete;
  TForm& operator=(const TForm&) = delete;

  Backend& backend() { return backend_; }
  // The controls in creation order (later ones are drawn above earlier ones, except that the
  // picture is always drawn below everything else).
  const std::vector<TControl*>& Controls() const { return controls_; }
  TControl* FindControl(const std::string& name) const;

  // Delivers a click on a control: runs its OnClick, and shows an exception that leaves the
  // handler in the standard error box (title ApplicationTitle). The controls stay as the
  // handler left them. Then the screen is refreshed. Backends call this only for a control
  // that is visible and enabled.
  void Click(TControl& control);
  // Delivers an activation: runs OnActivate the first time only, with the same error handling.
  void Activate();
  bool Activated() const { return activated_; }

  // Ends the message loop; the window goes away. Calls Backend::Close once; a backend whose
  // window is closed by the user calls this.
  void Close();
  bool Closed() const { return closed_; }

  // Runs a handler with the error handling of Click (for handlers started by other events).
  void Dispatch(const std::function<void()>& handler);

  std::string Caption;
  int Left = 0;
  int Top = 0;
  int ClientWidth = 0;
  int ClientHeight = 0;
  TBorderStyle BorderStyle = TBorderStyle::Sizeable;
  std::uint32_t Color = kBlack;
  std::string FontName;
  int FontHeight = 0;  // pixels
  Artwork Icon = Artwork::None;
  std::function<void()> OnActivate;
  // Title of the standard error box.
  std::string ApplicationTitle;

 protected:
  // Registers a control; call in creation order. The control must outlive the form's use.
  void AddControl(TControl& control) { controls_.push_back(&control); }

 private:
  Backend& backend_;
  std::vector<TControl*> controls_;
  bool activated_ = false;
  bool closed_ = false;
};

}  // namespace ui
