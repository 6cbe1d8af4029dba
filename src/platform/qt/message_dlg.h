#pragma once

#include <QDialog>
#include <string>

class QLabel;
class QPlainTextEdit;
class QPropertyAnimation;

// A message popup (dialog 133): the read-only text and a Close button, near
// the bottom-right corner of the primary screen, above other windows and
// without a taskbar entry. It draws its own caption bar above the
// template's area and has no frame from the window manager, whose frame
// would offer minimise and maximise whatever the window asks for (openbox);
// dragging the caption moves it. It fades in as it is shown; Escape fades it out
// and hides it (it then stays hidden until its owner goes). Close shows the
// owner again when m_bRestoreMain is 1, and destroys the popup, which
// deletes itself. Its owner is the main window, which takes it along when
// it goes. A popup may be used again for a new message, and a message may
// be added to one that stands, so that a flood builds no new widgets.
class CMessageDlg : public QDialog {
 public:
  static constexpr int FADE_IN_MS = 1000;
  static constexpr int FADE_OUT_MS = 500;

  explicit CMessageDlg(QWidget* pParent);

  void SetText(const std::string& strText);
  // Builds the window from its template with the text, and places it.
  void Create();
  // Shows strText in place of what the popup showed, as a new popup: at its
  // place, shown again if hidden, fading in on top.
  void Reuse(const std::string& strText, bool bRestoreMain);
  // Adds strText on a line of its own below the text.
  void AddText(const std::string& strText);
  // On the screen, and not on its way off it after Escape.
  bool IsStanding() const;

  // The caption bar's height above the template's area.
  int CaptionHeight() const;

  int m_bRestoreMain = 0;
  std::string m_strText;

 protected:
  void showEvent(QShowEvent* pEvent) override;
  void closeEvent(QCloseEvent* pEvent) override;
  void reject() override;
  bool eventFilter(QObject* pWatched, QEvent* pEvent) override;

 private:
  void OnInitDialog();
  void OnCloseButton();
  void Fade(double dTo, int nMs);
  void FadeIn();
  void ShowText();
  // Puts the caption bar on top, the template's controls below it.
  void AddCaption();

  QPropertyAnimation* m_pFade;
  QPlainTextEdit* m_pText = nullptr;  // edit 1022, a child
  QLabel* m_pCaption = nullptr;       // a child
  QPoint m_dragOffset;                // from the pointer to the corner, while dragged
  bool m_bDragging = false;           // moved by us, where the system cannot
  bool m_bLeaving = false;            // fading out after Escape, or hidden
};
