/*
 * Pairs each kind of setting with a function that writes it as text and one that reads it back,
 * where unknown or empty text gives a fixed result instead of an error.
 */
#pragma once
// Text forms of the port settings as they are stored.

#include "platform/CPort.h"

namespace PortStore {

QString CharToText(unsigned char c);
unsigned char TextToChar(const QString& text);
QString BoolToText(bool on);
bool TextToBool(const QString& text);

// The writers index a name table, so they need a value that the enum declares.
QString BaudRateToText(TBaudRate br);
TBaudRate TextToBaudRate(const QString& text);
QString StopBitsToText(TStopBits sb);
TStopBits TextToStopBits(const QString& text);
QString DataBitsToText(TDataBits db);
TDataBits TextToDataBits(const QString& text);
QString ParityToText(TParityBits pr);
TParityBits TextToParity(const QString& text);
QString FlowControlToText(TFlowControl fc);
TFlowControl TextToFlowControl(const QString& text);
QString RTSToText(TRTSFlowControl rts);
TRTSFlowControl TextToRTS(const QString& text);
QString DTRToText(TDTRFlowControl dtr);
TDTRFlowControl TextToDTR(const QString& text);

} // namespace PortStore
