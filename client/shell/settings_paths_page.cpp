#include "client/shell/settings_paths_page.h"

#include <QFileDialog>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QThreadPool>
#include <QToolButton>

#include <algorithm>

#include "client/launcher/platform_executable.h"
#include "client/launcher/platform_paths.h"
#include "client/shell/product_links.h"

namespace talvenor::client {

namespace {

constexpr int kProgramLength = 1024;
constexpr int kFolderLength = 255;
const QString kPrograms = QStringLiteral("(*.exe)");

struct TLookUp {
  launcher::TPlatformPaths Defaults;
  QStringList Versions82, Versions83;
};

QString Versions(const QStringList& v) {
  return v.isEmpty() ? QStringLiteral("Установленные версии не найдены")
                     : QStringLiteral("Установленные версии: ") + v.join(QStringLiteral(", "));
}

QStringList VersionsIn(const std::string& folder) {
  QStringList out;
  for (const std::string& v : launcher::InstalledVersions(folder)) out << QString::fromStdString(v);
  return out;
}

}  // namespace

TSettingsPathsPage::TSettingsPathsPage(QWidget* parent) : TSettingsPage(parent), ui_(this) {
  auto* grid = new QGridLayout(this);
  int row = 0;
  const char* captions[] = {"Путь к 1С:Предприятие 7.7", "Путь к 1С:Предприятие 8.0",
                            "Путь к 1С:Предприятие 8.1", "Путь к 1С:Предприятие 8.2",
                            "Путь к 1С:Предприятие 8.3"};
  for (int i = k77; i <= k83; ++i) {
    const bool folder = i >= k82;
    auto* caption = new QLabel(QString::fromUtf8(captions[i]), this);
    Boxes[static_cast<size_t>(i)] =
        AddBox(grid, row, caption, folder, folder ? kFolderLength : kProgramLength);
    row += 2;
    if (i == k82 || i == k83) {
      auto* versions = new QLabel(this);
      versions->setEnabled(false);  // a note, greyed like the box's default
      grid->addWidget(versions, row++, 0, 1, 2);
      (i == k82 ? lbl82Versions : lbl83Versions) = versions;
    }
  }
  auto* addon = new QLabel(
      QStringLiteral("Путь к <a href=\"%1\">Snegopat.exe</a> (дополнение к Конфигуратору 1С)")
          .arg(QLatin1String(kSnegopatSite)),
      this);
  addon->setOpenExternalLinks(true);
  addon->setTextInteractionFlags(Qt::TextBrowserInteraction);
  Boxes[kSnegopat] = AddBox(grid, row, addon, false, kFolderLength);
  row += 2;
  grid->setRowStretch(row, 1);
  grid->setColumnStretch(0, 1);
}

TSettingsPathsPage::~TSettingsPathsPage() {
  ui_.Detach();
}

QLineEdit* TSettingsPathsPage::AddBox(QGridLayout* grid, int row, QWidget* caption, bool folder,
                                      int max_length) {
  auto* box = new QLineEdit(this);
  box->setMaxLength(max_length);
  if (auto* label = qobject_cast<QLabel*>(caption); label && !label->openExternalLinks())
    label->setBuddy(box);
  auto* browse = new QToolButton(this);
  browse->setText(QStringLiteral("…"));
  browse->setToolTip(folder ? QStringLiteral("Выбрать папку") : QStringLiteral("Выбрать файл"));
  grid->addWidget(caption, row, 0, 1, 2);
  grid->addWidget(box, row + 1, 0);
  grid->addWidget(browse, row + 1, 1);
  connect(box, &QLineEdit::textEdited, this, &TSettingsPage::changed);
  connect(box, &QLineEdit::editingFinished, this, &TSettingsPathsPage::LookUp);
  connect(browse, &QToolButton::clicked, this, [this, box, folder, caption] {
    const QString start = box->text().isEmpty() ? box->placeholderText() : box->text();
    const QString title =
        qobject_cast<QLabel*>(caption) ? qobject_cast<QLabel*>(caption)->text() : QString();
    const QString chosen = folder ? QFileDialog::getExistingDirectory(this, title, start)
                                  : QFileDialog::getOpenFileName(this, title, start, kPrograms);
    if (chosen.isEmpty()) return;
    box->setText(chosen);
    emit changed();
    LookUp();
  });
  return box;
}

void TSettingsPathsPage::Load(const THostSettings& s) {
  const std::string values[] = {s.Exe77, s.Exe80, s.Exe81, s.Exe82, s.Exe83, s.ExeSnegopat};
  for (int i = 0; i < kBoxes; ++i)
    Boxes[static_cast<size_t>(i)]->setText(QString::fromStdString(values[i]));
  LookUp();
}

void TSettingsPathsPage::Store(THostSettings& s) const {
  std::string* fields[] = {&s.Exe77, &s.Exe80, &s.Exe81, &s.Exe82, &s.Exe83, &s.ExeSnegopat};
  for (int i = 0; i < kBoxes; ++i)
    *fields[i] = Boxes[static_cast<size_t>(i)]->text().trimmed().toStdString();
}

void TSettingsPathsPage::LookUp() {
  THostSettings s;
  Store(s);
  const launcher::TPlatformPaths configured{s.Exe77, s.Exe80, s.Exe81,
                                            s.Exe82, s.Exe83, s.ExeSnegopat};
  const uint64_t id = ++lookup_;
  QThreadPool::globalInstance()->start([this, configured, id, post = ui_.Executor()] {
    TLookUp r;
    const launcher::TMachine machine = launcher::ThisMachine();
    r.Defaults = launcher::DefaultPlatformPaths(machine);
    const launcher::TPlatformPaths used = launcher::WithDefaults(configured, machine);
    r.Versions82 = VersionsIn(used.Exe82);
    r.Versions83 = VersionsIn(used.Exe83);
    // Runs only while the page lives (the executor is detached when it goes).
    post([this, id, r] {
      if (id != lookup_) return;
      const std::string defaults[] = {r.Defaults.Exe77, r.Defaults.Exe80, r.Defaults.Exe81,
                                      r.Defaults.Exe82, r.Defaults.Exe83};
      for (int i = k77; i <= k83; ++i) {
        QLineEdit* box = Boxes[static_cast<size_t>(i)];
        const QString usual = QString::fromStdString(defaults[i]);
        box->setPlaceholderText(usual);
        box->setToolTip(usual);
        // Wine's default paths are long: the box grows to show them whole, up to a limit
        // the window can still take on a small screen.
        const QFontMetrics fm(box->font());
        box->setMinimumWidth(std::min(fm.horizontalAdvance(usual) + fm.averageCharWidth() * 3,
                                      fm.averageCharWidth() * 90));
      }
      lbl82Versions->setText(Versions(r.Versions82));
      lbl83Versions->setText(Versions(r.Versions83));
      emit lookedUp();
    });
  });
}

}  // namespace talvenor::client
