#include "port/uComSearch.h"

#include "link/uLineSettings.h"
#include "platform/RxGif.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

bool AbortSearch = true;

TfComSearch::TfComSearch(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("fComSearch"));
    setWindowTitle(QStringLiteral("Автонастройка"));
    auto* v = new QVBoxLayout(this);
    Label5 = new QLabel(QStringLiteral("Устройство не отвечает.\nВозможно выбраны неверные параметры "
                                       "COM-порта.\nДля автоматической настройки параметров нажмите "
                                       "кнопку \"Поиск\""),
                        this);
    Label5->setObjectName(QStringLiteral("Label5"));
    Label5->setAlignment(Qt::AlignCenter);
    v->addWidget(Label5);
    GroupBox3 = new QGroupBox(this);
    GroupBox3->setObjectName(QStringLiteral("GroupBox3"));
    GroupBox3->setEnabled(false);
    auto* g = new QGridLayout(GroupBox3);
    cbBaudRate = new QComboBox(GroupBox3);
    cbByteSize = new QComboBox(GroupBox3);
    cbStopBits = new QComboBox(GroupBox3);
    cbParity = new QComboBox(GroupBox3);
    cbBaudRate->setObjectName(QStringLiteral("cbBaudRate"));
    cbByteSize->setObjectName(QStringLiteral("cbByteSize"));
    cbStopBits->setObjectName(QStringLiteral("cbStopBits"));
    cbParity->setObjectName(QStringLiteral("cbParity"));
    LineSettings::Fill(cbBaudRate, cbByteSize, cbStopBits, cbParity);
    g->addWidget(cbBaudRate, 0, 1);
    g->addWidget(cbByteSize, 1, 1);
    g->addWidget(cbStopBits, 2, 1);
    g->addWidget(cbParity, 3, 1);
    v->addWidget(GroupBox3);
    RxGif = new TRxGifAnimator(this);
    RxGif->setObjectName(QStringLiteral("RxGif"));
    RxGif->hide();
    v->addWidget(RxGif);
    BitBtn1 = new QPushButton(QStringLiteral("Поиск"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn2 = new QPushButton(QStringLiteral("Отмена"), this);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    v->addWidget(BitBtn1);
    v->addWidget(BitBtn2);
}
