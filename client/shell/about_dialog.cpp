#include "client/shell/about_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "client/icons/images.h"
#include "client/shell/banner.h"
#include "client/shell/product_links.h"

namespace talvenor::client {

namespace {

QLabel* Text(const QString& text, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  l->setWordWrap(true);
  l->setTextInteractionFlags(Qt::TextBrowserInteraction);
  l->setOpenExternalLinks(true);
  return l;
}

QString Link(const QString& href, const QString& text) {
  return QStringLiteral("<a href=\"%1\">%2</a>").arg(href.toHtmlEscaped(), text.toHtmlEscaped());
}

}  // namespace

TfrmAbout::TfrmAbout(const QString& version, std::function<void()> open_help, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint) {
  setObjectName(QStringLiteral("TfrmAbout"));
  setWindowTitle(QStringLiteral("О программе"));
  setWindowIcon(TDMPic::State(28));
  setWindowModality(Qt::ApplicationModal);
  setAttribute(Qt::WA_DeleteOnClose);

  auto* banner = new TBanner(QStringLiteral("Talvenor Host"), this);
  auto* name = new QLabel(QStringLiteral("Talvenor Host"), this);
  QFont big = name->font();
  big.setBold(true);
  big.setPointSizeF(big.pointSizeF() * 1.3);
  name->setFont(big);
  auto* ver = new QLabel(QStringLiteral("Версия ") + version, this);
  ver->setObjectName(QStringLiteral("lblVersion"));
  ver->setTextInteractionFlags(Qt::TextSelectableByMouse);
  auto* what = Text(
      QStringLiteral("Система удаленной поддержки пользователей для платформы 1С:Предприятие."),
      this);

  auto* tabs = new QTabWidget(this);
  auto* ideas = new QWidget(tabs);
  auto* ideas_column = new QVBoxLayout(ideas);
  ideas_column->addWidget(Text(QStringLiteral("Есть идеи, предложения и замечания?"), ideas));
  ideas_column->addWidget(
      Text(QStringLiteral("Напишите в нашу ") +
               Link(QLatin1String(kErrorReportPage), QStringLiteral("тикет-систему")),
           ideas));
  ideas_column->addWidget(Text(QStringLiteral("Мы постараемся оперативно добавить Ваше пожелание "
                                              "и сделать программу лучше!"),
                               ideas));
  ideas_column->addStretch();
  tabs->addTab(ideas, QStringLiteral("Предложения и замечания"));
  tabs->setVisible(HasLink(kErrorReportPage));

  auto* site = Text(QStringLiteral("Сайт программы: ") +
                        Link(QLatin1String(kProductSite), QLatin1String(kProductSite)),
                    this);
  auto* author = Text(
      QStringLiteral("Автор: ") + Link(QLatin1String(kSupportMail), QLatin1String(kSupportName)),
      this);
  site->setVisible(HasLink(kProductSite));
  author->setVisible(HasLink(kSupportMail));
  auto* help =
      Text(Link(QStringLiteral("#help"), QStringLiteral("Открыть справку по программе")), this);
  help->setOpenExternalLinks(false);
  help->setWordWrap(false);
  connect(help, &QLabel::linkActivated, this, [open_help = std::move(open_help)] {
    if (open_help) open_help();
  });

  auto* close = new QPushButton(QStringLiteral("Закрыть"), this);
  close->setDefault(true);
  connect(close, &QPushButton::clicked, this, &QDialog::accept);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(help);
  buttons->addStretch();
  buttons->addWidget(close);

  auto* body = new QVBoxLayout;
  const int gap = fontMetrics().height();
  body->setContentsMargins(gap, gap / 2, gap, gap);
  body->addWidget(name);
  body->addWidget(ver);
  body->addWidget(what);
  body->addWidget(tabs);
  body->addWidget(site);
  body->addWidget(author);
  body->addLayout(buttons);
  auto* top = new QVBoxLayout(this);
  top->setContentsMargins(0, 0, 0, 0);
  top->setSpacing(0);
  top->addWidget(banner);
  top->addLayout(body);
  top->setSizeConstraint(QLayout::SetFixedSize);
  tabs->setMinimumWidth(fontMetrics().averageCharWidth() * 60);
}

}  // namespace talvenor::client
