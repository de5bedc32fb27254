#include "ui/room/connection_dialog.h"

#include <QApplication>
#include <QFontMetrics>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QStackedWidget>
#include <QTextLayout>
#include <QVBoxLayout>

#include <tuple>

#include "platform/desktop/file_manager.h"
#include "room/room_controller.h"
#include "room/room_names.h"

namespace korvane::ui::room {

namespace fs = std::filesystem;
using korvane::room::ConnectionState;
using korvane::room::LiveKitRoomController;
using korvane::room::ParticipantSnapshot;

namespace {

const QColor kRed(255, 69, 58);
const QColor kGreen(48, 209, 88);
const QColor kOrange(255, 159, 10);

QColor secondary(const QWidget* widget) {
  QColor c = widget->palette().color(QPalette::WindowText);
  c.setAlphaF(0.62f);
  return c;
}

QColor tertiary(const QWidget* widget) {
  QColor c = widget->palette().color(QPalette::WindowText);
  c.setAlphaF(0.38f);
  return c;
}

void setColour(QWidget* widget, const QColor& colour) {
  QPalette p = widget->palette();
  p.setColor(QPalette::WindowText, colour);
  p.setColor(QPalette::ButtonText, colour);
  widget->setPalette(p);
}

// Text from the room, never read as markup.
QLabel* plainLabel(const QString& text, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::PlainText);
  label->setText(text);
  return label;
}

QFont scaled(QFont font, double delta, bool bold = false) {
  font.setPointSizeF(std::max(6.0, font.pointSizeF() + delta));
  font.setBold(bold);
  return font;
}

// `text` broken into at most `lines` lines of `width` pixels (between words where it can, else
// anywhere), the last cut with "…" when the text does not fit.
QString fitLines(const QString& text, const QFont& font, int width, int lines) {
  QTextLayout layout(text, font);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  QStringList fitted;
  for (;;) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(width);
    if (int(fitted.size()) == lines - 1) {
      const QString rest = text.mid(line.textStart());
      fitted << QFontMetrics(font).elidedText(rest, Qt::ElideRight, width);
      break;
    }
    fitted << text.mid(line.textStart(), line.textLength()).trimmed();
  }
  layout.endLayout();
  return fitted.join('\n');
}

QFrame* divider(QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Plain);
  QPalette p = line->palette();
  p.setColor(QPalette::WindowText, QColor(128, 128, 128, 80));
  line->setPalette(p);
  return line;
}

// The sheet's small symbols, drawn in the colour asked for.
QPixmap symbol(const QString& name, const QColor& colour, int size) {
  const qreal ratio = 2.0;
  QPixmap pixmap(QSize(size, size) * ratio);
  pixmap.setDevicePixelRatio(ratio);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF b(0, 0, size, size);
  const double w = size;
  const QPointF c = b.center();
  if (name == "circle") {
    p.setPen(QPen(colour, w * 0.09));
    p.drawEllipse(c, w * 0.4, w * 0.4);
  } else if (name == "circle.fill") {
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawEllipse(c, w * 0.36, w * 0.36);
  } else if (name == "arrow.clockwise") {
    p.setPen(QPen(colour, w * 0.09, Qt::SolidLine, Qt::RoundCap));
    p.drawArc(QRectF(w * 0.16, w * 0.16, w * 0.68, w * 0.68), 60 * 16, -300 * 16);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    const QPointF tip(w * 0.67, w * 0.2);
    p.drawPolygon(QPolygonF{tip + QPointF(w * 0.16, 0), tip + QPointF(-w * 0.04, -w * 0.16),
                            tip + QPointF(-w * 0.04, w * 0.16)});
  } else if (name == "checkmark.circle.fill" || name == "xmark.circle.fill") {
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawEllipse(c, w * 0.45, w * 0.45);
    p.setPen(QPen(Qt::white, w * 0.1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    if (name == "checkmark.circle.fill") {
      p.drawPolyline(
          QPolygonF{QPointF(w * 0.3, w * 0.52), QPointF(w * 0.44, w * 0.66), QPointF(w * 0.71, w * 0.36)});
    } else {
      const double d = w * 0.15;
      p.drawLine(c + QPointF(-d, -d), c + QPointF(d, d));
      p.drawLine(c + QPointF(-d, d), c + QPointF(d, -d));
    }
  } else if (name == "hammer.fill") {
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.save();
    p.translate(c);
    p.rotate(-40);
    p.drawRoundedRect(QRectF(-w * 0.07, -w * 0.12, w * 0.14, w * 0.56), w * 0.04, w * 0.04);
    p.drawRoundedRect(QRectF(-w * 0.3, -w * 0.36, w * 0.6, w * 0.22), w * 0.05, w * 0.05);
    p.restore();
  } else if (name == "record.circle") {
    p.setPen(QPen(colour, w * 0.08));
    p.drawEllipse(c, w * 0.42, w * 0.42);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawEllipse(c, w * 0.26, w * 0.26);
  } else if (name == "stop.circle.fill") {
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawEllipse(c, w * 0.45, w * 0.45);
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(c.x() - w * 0.15, c.y() - w * 0.15, w * 0.3, w * 0.3), w * 0.04, w * 0.04);
  } else if (name == "wand.and.stars") {
    p.setPen(QPen(colour, w * 0.1, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(w * 0.18, w * 0.84), QPointF(w * 0.62, w * 0.4));
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    for (const auto& [x, y, r] :
         {std::tuple{0.74, 0.24, 0.12}, std::tuple{0.4, 0.2, 0.07}, std::tuple{0.82, 0.58, 0.07}}) {
      QPainterPath star;
      const QPointF o(w * x, w * y);
      const double s = w * r;
      star.moveTo(o + QPointF(0, -s));
      star.quadTo(o, o + QPointF(s, 0));
      star.quadTo(o, o + QPointF(0, s));
      star.quadTo(o, o + QPointF(-s, 0));
      star.quadTo(o, o + QPointF(0, -s));
      p.drawPath(star);
    }
  } else if (name == "folder") {
    p.setPen(QPen(colour, w * 0.08, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    QPainterPath folder;
    folder.moveTo(w * 0.1, w * 0.28);
    folder.lineTo(w * 0.38, w * 0.28);
    folder.lineTo(w * 0.46, w * 0.36);
    folder.lineTo(w * 0.9, w * 0.36);
    folder.lineTo(w * 0.9, w * 0.8);
    folder.lineTo(w * 0.1, w * 0.8);
    folder.closeSubpath();
    p.drawPath(folder);
  } else if (name == "person.2.slash") {
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    for (double x : {0.36, 0.64}) {
      p.drawEllipse(QPointF(w * x, w * 0.36), w * 0.11, w * 0.11);
      p.drawPie(QRectF(w * (x - 0.18), w * 0.52, w * 0.36, w * 0.36), 0, 180 * 16);
    }
    p.setPen(QPen(colour, w * 0.07, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(w * 0.12, w * 0.12), QPointF(w * 0.88, w * 0.88));
  }
  return pixmap;
}

QIcon symbolIcon(const QString& name, const QColor& colour, int size = 14) {
  return QIcon(symbol(name, colour, size));
}

// One participant: name and identity on the left, the labels of its tracks on the right.
QWidget* participantRow(const ParticipantSnapshot& participant, QWidget* parent) {
  auto* row = new QWidget(parent);
  row->setObjectName("participantRow");
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(10, 6, 10, 6);
  auto* names = new QVBoxLayout();
  names->setSpacing(2);
  QLabel* name = plainLabel(QString::fromStdString(participant.name), row);
  name->setObjectName("participantName");
  QLabel* identity = plainLabel(QString::fromStdString(participant.identity), row);
  identity->setObjectName("participantIdentity");
  identity->setFont(scaled(identity->font(), -3));
  setColour(identity, tertiary(row));
  names->addWidget(name);
  names->addWidget(identity);
  layout->addLayout(names);
  layout->addStretch(1);
  QStringList kinds;
  for (const std::string& kind : participant.trackKinds) kinds << QString::fromStdString(kind);
  QLabel* tracks = plainLabel(kinds.isEmpty() ? "(no tracks)" : kinds.join(" · "), row);
  tracks->setObjectName("participantTracks");
  tracks->setFont(scaled(tracks->font(), -2));
  setColour(tracks, kinds.isEmpty() ? tertiary(row) : secondary(row));
  layout->addWidget(tracks, 0, Qt::AlignTop);
  return row;
}

QPushButton* smallButton(const QString& text, QWidget* parent, const char* objectName) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(objectName);
  button->setFont(scaled(button->font(), -1));
  button->setAutoDefault(false);
  return button;
}

}  // namespace

LiveKitConnectionDialog::LiveKitConnectionDialog(LiveKitRoomController& controller,
                                                 ConnectionDialogServices services, QWidget* parent)
    : QDialog(parent), controller_(controller), services_(std::move(services)) {
  setObjectName("liveKitConnectionDialog");
  setWindowTitle("Record LiveKit Room");
  if (!services_.settings) ownSettings_ = std::make_unique<QSettings>();
  build();
  url_->setText(settings().value(kLastURLKey).toString());
  QObject::connect(&controller_, &LiveKitRoomController::connectionChanged, this, [this] { refresh(); });
  QObject::connect(&controller_, &LiveKitRoomController::participantsChanged, this, [this] { refresh(); });
  QObject::connect(&controller_, &LiveKitRoomController::isRecordingChanged, this, [this] { refresh(); });
  QObject::connect(&controller_, &LiveKitRoomController::isFinishingChanged, this, [this] { refresh(); });
  QObject::connect(&controller_, &LiveKitRoomController::sessionDirectoryChanged, this,
                   [this] { refresh(); });
  QObject::connect(&controller_, &LiveKitRoomController::recordingErrorChanged, this, [this] { refresh(); });
  refresh();
}

LiveKitConnectionDialog::~LiveKitConnectionDialog() = default;

QSettings& LiveKitConnectionDialog::settings() const {
  return services_.settings ? *services_.settings : *ownSettings_;
}

// --- layout -------------------------------------------------------------------------------

void LiveKitConnectionDialog::build() {
  setMinimumSize(540, 380);
  resize(600, 460);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  // Header: the title and the connection's state.
  auto* header = new QHBoxLayout();
  header->setContentsMargins(12, 12, 12, 12);
  auto* title = new QLabel("Record LiveKit Room", this);
  title->setObjectName("dialogTitle");
  title->setFont(scaled(title->font(), 1, true));
  header->addWidget(title);
  header->addStretch(1);
  statusIcon_ = new QLabel(this);
  statusIcon_->setObjectName("statusIcon");
  statusText_ = new QLabel(this);
  statusText_->setObjectName("statusLabel");
  statusText_->setFont(scaled(statusText_->font(), -2));
  header->addWidget(statusIcon_);
  header->addSpacing(4);
  header->addWidget(statusText_);
  column->addLayout(header);

  // The banner: this is new.
  auto* banner = new QFrame(this);
  banner->setObjectName("workInProgressBanner");
  banner->setAutoFillBackground(true);
  {
    QPalette p = banner->palette();
    QColor tint = kOrange;
    tint.setAlphaF(0.12f);
    p.setColor(QPalette::Window, tint);
    banner->setPalette(p);
  }
  auto* bannerRow = new QHBoxLayout(banner);
  bannerRow->setContentsMargins(12, 8, 12, 8);
  bannerRow->setSpacing(6);
  auto* hammer = new QLabel(banner);
  hammer->setPixmap(symbol("hammer.fill", kOrange, 14));
  auto* wip = new QLabel("Work in progress", banner);
  wip->setFont(scaled(wip->font(), -1, true));
  auto* note =
      new QLabel("LiveKit room recording is experimental — expect rough edges in the editor.", banner);
  note->setFont(scaled(note->font(), -2));
  note->setWordWrap(true);
  setColour(note, secondary(this));
  bannerRow->addWidget(hammer);
  bannerRow->addWidget(wip);
  bannerRow->addWidget(note, 1);
  column->addWidget(banner);
  column->addWidget(divider(this));

  pages_ = new QStackedWidget(this);
  pages_->setObjectName("content");
  formPage_ = buildForm();
  connectingPage_ = buildConnecting();
  connectedPage_ = buildConnected();
  pages_->addWidget(formPage_);
  pages_->addWidget(connectingPage_);
  pages_->addWidget(connectedPage_);
  column->addWidget(pages_, 1);
  column->addWidget(divider(this));

  // Footer: Close, and the reason of a failure.
  auto* footer = new QHBoxLayout();
  footer->setContentsMargins(12, 12, 12, 12);
  close_ = new QPushButton("Close", this);
  close_->setObjectName("closeButton");
  close_->setAutoDefault(false);
  QObject::connect(close_, &QPushButton::clicked, this, [this] { closeAndDisconnect(); });
  footer->addWidget(close_);
  footer->addStretch(1);
  footerMessage_ = plainLabel({}, this);
  footerMessage_->setObjectName("failureMessage");
  footerMessage_->setFont(scaled(footerMessage_->font(), -2));
  footerMessage_->setWordWrap(false);  // broken into lines by refresh(), at most two
  footerMessage_->setMaximumWidth(320);
  footerMessage_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  setColour(footerMessage_, kRed);
  footer->addWidget(footerMessage_);
  column->addLayout(footer);
}

QWidget* LiveKitConnectionDialog::buildForm() {
  auto* page = new QWidget(this);
  page->setObjectName("connectForm");
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(12, 12, 12, 8);
  auto* form = new QFormLayout();
  form->setLabelAlignment(Qt::AlignRight | Qt::AlignTop);
  url_ = new QLineEdit(page);
  url_->setObjectName("urlField");
  url_->setPlaceholderText("wss://your-project.livekit.cloud");
  url_->setClearButtonEnabled(false);
  form->addRow("URL", url_);
  token_ = new QPlainTextEdit(page);
  token_->setObjectName("tokenField");
  token_->setPlaceholderText("eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9…");
  token_->setTabChangesFocus(true);
  token_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  token_->setWordWrapMode(QTextOption::WrapAnywhere);
  token_->installEventFilter(this);
  {
    const QFontMetrics metrics(token_->font());
    const int frame = 2 * token_->frameWidth() + int(2 * token_->document()->documentMargin());
    token_->setFixedHeight(metrics.lineSpacing() * 3 + frame);
  }
  form->addRow("Token", token_);
  auto* help = new QLabel(page);
  help->setObjectName("tokenHelp");
  help->setTextFormat(Qt::RichText);
  help->setText(
      "Generate a JWT with <code>roomJoin: true</code> against the project's API key. The recorder doesn't "
      "need "
      "publish permissions.");
  help->setWordWrap(true);
  help->setFont(scaled(help->font(), -2));
  setColour(help, secondary(this));
  form->addRow(QString(), help);
  column->addLayout(form);
  column->addStretch(1);

  auto* bottom = new QHBoxLayout();
  bottom->setContentsMargins(0, 0, 0, 0);
  openLast_ = new QPushButton("Open in Editor", page);
  openLast_->setObjectName("openLastRecordingButton");
  openLast_->setIcon(symbolIcon("wand.and.stars", palette().color(QPalette::ButtonText)));
  openLast_->setAutoDefault(false);
  openLast_->setToolTip("Open the last room recording in the editor");
  QObject::connect(openLast_, &QPushButton::clicked, this, [this] { openInEditor(); });
  bottom->addWidget(openLast_);
  bottom->addStretch(1);
  connect_ = new QPushButton("Connect", page);
  connect_->setObjectName("connectButton");
  connect_->setDefault(true);
  QObject::connect(connect_, &QPushButton::clicked, this, [this] { connectRoom(); });
  bottom->addWidget(connect_);
  column->addLayout(bottom);

  QObject::connect(url_, &QLineEdit::textChanged, this, [this] { updateConnectEnabled(); });
  QObject::connect(token_, &QPlainTextEdit::textChanged, this, [this] { updateConnectEnabled(); });
  updateConnectEnabled();
  return page;
}

QWidget* LiveKitConnectionDialog::buildConnecting() {
  auto* page = new QWidget(this);
  page->setObjectName("connectingView");
  auto* column = new QVBoxLayout(page);
  column->addStretch(1);
  auto* spinner = new QProgressBar(page);
  spinner->setRange(0, 0);  // indeterminate
  spinner->setTextVisible(false);
  spinner->setFixedWidth(160);
  column->addWidget(spinner, 0, Qt::AlignHCenter);
  column->addSpacing(12);
  auto* text = new QLabel("Connecting…", page);
  setColour(text, secondary(this));
  column->addWidget(text, 0, Qt::AlignHCenter);
  column->addStretch(1);
  return page;
}

QWidget* LiveKitConnectionDialog::buildConnected() {
  auto* page = new QWidget(this);
  page->setObjectName("connectedView");
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  auto* toolbar = new QHBoxLayout();
  toolbar->setContentsMargins(12, 12, 12, 12);
  participantsTitle_ = new QLabel(page);
  participantsTitle_->setObjectName("participantsTitle");
  participantsTitle_->setFont(scaled(participantsTitle_->font(), 0, true));
  toolbar->addWidget(participantsTitle_);
  toolbar->addStretch(1);
  record_ = smallButton("Record", page, "recordButton");
  record_->setIcon(symbolIcon("record.circle", kRed));
  setColour(record_, kRed);
  QObject::connect(record_, &QPushButton::clicked, this, [this] { record(); });
  stop_ = smallButton("Stop", page, "stopButton");
  stop_->setIcon(symbolIcon("stop.circle.fill", kRed));
  setColour(stop_, kRed);
  QObject::connect(stop_, &QPushButton::clicked, this, [this] { stop(); });
  open_ = smallButton("Open in Editor", page, "openInEditorButton");
  open_->setIcon(symbolIcon("wand.and.stars", palette().color(QPalette::ButtonText)));
  QObject::connect(open_, &QPushButton::clicked, this, [this] { openInEditor(); });
  reveal_ = smallButton("Show in File Manager", page, "showInFileManagerButton");
  reveal_->setIcon(symbolIcon("folder", palette().color(QPalette::ButtonText)));
  QObject::connect(reveal_, &QPushButton::clicked, this, [this] { showInFileManager(); });
  disconnect_ = smallButton("Disconnect", page, "disconnectButton");
  QObject::connect(disconnect_, &QPushButton::clicked, this, [this] { disconnectRoom(); });
  for (QPushButton* button : {record_, stop_, open_, reveal_, disconnect_}) toolbar->addWidget(button);
  column->addLayout(toolbar);

  recordingRow_ = new QWidget(page);
  recordingRow_->setObjectName("recordingRow");
  auto* row = new QHBoxLayout(recordingRow_);
  row->setContentsMargins(12, 0, 12, 6);
  row->setSpacing(6);
  recordingDot_ = new QLabel(recordingRow_);
  recordingDot_->setPixmap(symbol("circle.fill", kRed, 10));
  recordingText_ = plainLabel({}, recordingRow_);
  recordingText_->setObjectName("recordingLine");
  recordingText_->setFont(scaled(recordingText_->font(), -2));
  setColour(recordingText_, secondary(this));
  row->addWidget(recordingDot_);
  row->addWidget(recordingText_, 1);
  column->addWidget(recordingRow_);
  column->addWidget(divider(page));

  listArea_ = new QStackedWidget(page);
  list_ = new QListWidget(listArea_);
  list_->setObjectName("participantList");
  list_->setSelectionMode(QAbstractItemView::NoSelection);
  list_->setFocusPolicy(Qt::NoFocus);
  list_->setFrameShape(QFrame::NoFrame);
  list_->setStyleSheet(
      "QListWidget { background: transparent; margin: 10px 12px; }"
      "QListWidget::item { background: rgba(128,128,128,28); border-radius: 6px; margin-bottom: 4px; }");
  placeholder_ = new QWidget(listArea_);
  placeholder_->setObjectName("noParticipants");
  auto* empty = new QVBoxLayout(placeholder_);
  empty->addStretch(1);
  auto* icon = new QLabel(placeholder_);
  icon->setPixmap(symbol("person.2.slash", secondary(this), 40));
  empty->addWidget(icon, 0, Qt::AlignHCenter);
  auto* heading = new QLabel("No remote participants", placeholder_);
  heading->setFont(scaled(heading->font(), 2, true));
  empty->addWidget(heading, 0, Qt::AlignHCenter);
  auto* waiting = new QLabel("Waiting for someone to join the room.", placeholder_);
  setColour(waiting, secondary(this));
  empty->addWidget(waiting, 0, Qt::AlignHCenter);
  empty->addStretch(1);
  listArea_->addWidget(list_);
  listArea_->addWidget(placeholder_);
  column->addWidget(listArea_, 1);
  return page;
}

// --- state --------------------------------------------------------------------------------

void LiveKitConnectionDialog::updateConnectEnabled() {
  // No trimming: a single space counts as content.
  connect_->setEnabled(!url_->text().isEmpty() && !token_->toPlainText().isEmpty() &&
                       !controller_.connection().is(ConnectionState::Kind::connecting));
}

void LiveKitConnectionDialog::refresh() {
  const ConnectionState& state = controller_.connection();
  const bool finishing = controller_.isFinishing();
  const bool recording = controller_.isRecording();
  const std::optional<fs::path>& session = controller_.sessionDirectory();

  struct Look {
    const char* title;
    const char* symbolName;
    QColor colour;
  };
  Look look{"Disconnected", "circle", secondary(this)};
  switch (state.kind) {
    case ConnectionState::Kind::disconnected:
      break;
    case ConnectionState::Kind::connecting:
      look = {"Connecting", "arrow.clockwise", secondary(this)};
      break;
    case ConnectionState::Kind::connected:
      look = {"Connected", "checkmark.circle.fill", kGreen};
      break;
    case ConnectionState::Kind::failed:
      look = {"Connection failed", "xmark.circle.fill", kRed};
      break;
  }
  statusText_->setText(look.title);
  setColour(statusText_, look.colour);
  statusIcon_->setPixmap(symbol(look.symbolName, look.colour, 12));
  statusIcon_->setProperty("symbolName", look.symbolName);

  switch (state.kind) {
    case ConnectionState::Kind::disconnected:
    case ConnectionState::Kind::failed:
      pages_->setCurrentWidget(formPage_);
      break;
    case ConnectionState::Kind::connecting:
      pages_->setCurrentWidget(connectingPage_);
      break;
    case ConnectionState::Kind::connected:
      pages_->setCurrentWidget(connectedPage_);
      break;
  }

  // The last recording can be opened from the form too, once it is finished (after a lost
  // connection the form is all there is).
  openLast_->setVisible(session.has_value() && !recording);
  openLast_->setEnabled(!finishing);
  updateConnectEnabled();

  const auto& participants = controller_.participants();
  participantsTitle_->setText(QString("Participants (%1)").arg(participants.size()));
  record_->setVisible(!recording);
  stop_->setVisible(recording);
  // No new recording over one that is still being finished.
  record_->setEnabled(!participants.empty() && !finishing);
  open_->setVisible(!recording && session.has_value());
  reveal_->setVisible(!recording && session.has_value());
  // The folder opens only once its files are complete.
  open_->setEnabled(!finishing);
  open_->setToolTip(finishing ? "The recording is being finished" : QString());
  recordingRow_->setVisible((recording || finishing) && session.has_value());
  if (session) {
    const QString folder = QString::fromStdString(session->filename().string());
    const QString line = recording ? "Recording to " + folder : "Finishing " + folder + "…";
    const QFontMetrics metrics(recordingText_->font());
    recordingText_->setText(metrics.elidedText(line, Qt::ElideMiddle, std::max(120, width() - 60)));
    recordingText_->setToolTip(line);
  }
  refreshParticipants();

  QString message;
  if (state.is(ConnectionState::Kind::failed))
    message = QString::fromStdString(state.message);
  else if (state.is(ConnectionState::Kind::connected))
    message = QString::fromStdString(controller_.recordingError());
  // At most two lines; the whole text stays in the tool tip.
  footerMessage_->setText(fitLines(message, footerMessage_->font(), footerMessage_->maximumWidth(), 2));
  footerMessage_->setToolTip(message);
  footerMessage_->setVisible(!message.isEmpty());
}

void LiveKitConnectionDialog::refreshParticipants() {
  const auto& participants = controller_.participants();
  list_->clear();
  for (const ParticipantSnapshot& participant : participants) {
    auto* item = new QListWidgetItem(list_);
    item->setData(Qt::UserRole, QString::fromStdString(participant.id));
    QWidget* row = participantRow(participant, list_);
    item->setSizeHint(row->sizeHint() + QSize(0, 4));  // the item's margin below
    list_->setItemWidget(item, row);
  }
  listArea_->setCurrentWidget(participants.empty() ? placeholder_ : static_cast<QWidget*>(list_));
}

// --- actions ------------------------------------------------------------------------------

void LiveKitConnectionDialog::connectRoom() {
  if (!connect_->isEnabled()) return;
  const QString url = url_->text();
  // Remembered without any query or user information: a token never reaches the settings.
  settings().setValue(kLastURLKey,
                      QString::fromStdString(korvane::room::storableServerUrl(url.toStdString())));
  settings().sync();
  // A JSON Web Token holds no white space: line breaks that came with a paste are dropped.
  QString token = token_->toPlainText();
  token.remove(QRegularExpression("\\s"));
  controller_.connect(url.toStdString(), token.toStdString());
}

void LiveKitConnectionDialog::record() {
  controller_.startRecording();
}

void LiveKitConnectionDialog::stop() {
  controller_.stopRecording();
}

void LiveKitConnectionDialog::openInEditor() {
  const std::optional<fs::path> session = controller_.sessionDirectory();
  if (!session || controller_.isRecording() || controller_.isFinishing()) return;
  controller_.disconnect();
  if (services_.openEditor) services_.openEditor(*session);
  accept();
}

void LiveKitConnectionDialog::showInFileManager() {
  const std::optional<fs::path> session = controller_.sessionDirectory();
  if (!session) return;
  const fs::path recording = *session / "recording";
  auto failed = [dialog = QPointer<LiveKitConnectionDialog>(this)](const QString& error) {
    if (!dialog) return;
    auto* alert = new QMessageBox(QMessageBox::Warning, dialog->windowTitle(), kRevealFailedText,
                                  QMessageBox::Ok, dialog);
    alert->setObjectName("revealFailedAlert");
    alert->setInformativeText(error);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(Qt::WindowModal);
    alert->open();
  };
  if (services_.revealInFileManager)
    services_.revealInFileManager(recording, failed);
  else
    korvane::revealInFileManager(recording, RevealFailed(failed));
}

void LiveKitConnectionDialog::disconnectRoom() {
  controller_.disconnect();
}

void LiveKitConnectionDialog::closeAndDisconnect() {
  const ConnectionState& state = controller_.connection();
  if (!state.is(ConnectionState::Kind::connected) && !state.is(ConnectionState::Kind::connecting)) {
    QDialog::reject();
    return;
  }
  if (closing_) return;
  closing_ = true;
  close_->setEnabled(false);
  QPointer<LiveKitConnectionDialog> self(this);
  controller_.disconnect([self] {
    if (!self) return;
    self->closing_ = false;
    self->close_->setEnabled(true);
    self->QDialog::reject();
  });
}

void LiveKitConnectionDialog::reject() {
  closeAndDisconnect();
}

bool LiveKitConnectionDialog::eventFilter(QObject* watched, QEvent* event) {
  // Return in the token field is the default button's, not a new line.
  if (watched == token_ && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      if (connect_->isEnabled()) connectRoom();
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

}  // namespace korvane::ui::room
