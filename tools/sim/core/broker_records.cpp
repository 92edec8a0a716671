// Offset tables of the trader records as the broker back end writes and reads them, taken from
// the record descriptions of the trader interface (not from the terminal's structs).
#include "zqsim/broker.h"

namespace zqsim::TL {

using zqfix::FT;
using zqfix::Layout;

const Layout Order{"CZorqOrderField", 240, {
    {"exchange", 0, 8, FT::text},
    {"code", 8, 32, FT::text},
    {"carried40", 40, 8, FT::bytes},
    {"carried48", 48, 16, FT::bytes},
    {"remark", 64, 64, FT::text},
    {"ref", 128, 13, FT::text},
    {"dir", 141, 1, FT::u8},
    {"offset", 142, 1, FT::u8},
    {"hedge", 143, 1, FT::u8},
    {"sysid", 144, 21, FT::text},
    {"submit", 165, 1, FT::u8},
    {"status", 166, 1, FT::u8},
    {"ptype", 167, 1, FT::u8},
    {"price", 168, 8, FT::f64},
    {"volume", 176, 4, FT::i32},
    {"traded", 180, 4, FT::i32},
    {"left", 184, 4, FT::i32},
    {"queue_tick", 188, 4, FT::i32},
    {"carried192", 192, 4, FT::i32},
    {"insert_time", 196, 9, FT::text},
    {"cancel_time", 205, 9, FT::text},
    {"trade_id", 214, 21, FT::text},
    {"reserved", 235, 5, FT::bytes}}};

const Layout Instrument{"CZorqInstrumentField", 192, {
    {"exchange", 0, 8, FT::text},
    {"code", 8, 32, FT::text},
    {"name", 40, 32, FT::text},
    {"product", 72, 32, FT::text},
    {"underlying", 104, 32, FT::text},
    {"class", 136, 1, FT::u8},
    {"option_type", 137, 1, FT::u8},
    {"trading", 138, 1, FT::u8},
    {"reserved", 139, 1, FT::u8},
    {"multiplier", 140, 4, FT::i32},
    // The terminal reads the first two as the largest volume of one order and of one market
    // order; the other four are this back end's own.
    {"max_limit", 144, 4, FT::i32},
    {"max_market", 148, 4, FT::i32},
    {"delivery_year", 152, 4, FT::i32},
    {"delivery_month", 156, 4, FT::i32},
    {"min_market", 160, 4, FT::i32},
    {"min_limit", 164, 4, FT::i32},
    {"tick", 168, 8, FT::f64},
    {"strike", 176, 8, FT::f64},
    {"underlying_multiple", 184, 8, FT::f64}}};

const Layout Trade{"CZorqTradeField", 120, {
    {"code", 0, 32, FT::text},
    {"ref", 32, 13, FT::text},
    {"trade_id", 45, 21, FT::text},
    {"dir", 66, 1, FT::u8},
    {"sysid", 67, 21, FT::text},
    {"offset", 88, 1, FT::u8},
    {"hedge", 89, 1, FT::u8},
    {"reserved90", 90, 6, FT::bytes},
    {"price", 96, 8, FT::f64},
    {"volume", 104, 4, FT::i32},
    {"time", 108, 9, FT::text},
    {"reserved117", 117, 3, FT::bytes}}};

const Layout ExecOrder{"CZorqExecOrderField", 192, {
    {"exchange", 0, 8, FT::text},  // carried: the back end keeps the exchange id here
    {"code", 8, 32, FT::text},
    {"ref", 40, 16, FT::text},
    {"remark", 56, 65, FT::text},
    {"hedge", 121, 1, FT::u8},
    {"action", 122, 1, FT::u8},    // carried: '1' exercise, '2' abandon
    {"side", 123, 1, FT::u8},      // carried: '2' holder, '3' writer
    {"result", 124, 1, FT::u8},
    {"carried125", 125, 3, FT::bytes},
    {"time", 128, 9, FT::text},
    {"cancel_time", 137, 9, FT::text},
    {"carried146", 146, 22, FT::bytes},
    {"number", 168, 4, FT::u32},
    {"volume", 172, 4, FT::i32},
    {"carried176", 176, 16, FT::bytes}}};

const Layout TransferBank{"CZorqTransferBankField", 93, {
    {"bank_id", 0, 4, FT::text},
    {"second_id", 4, 5, FT::text},
    {"name", 9, 48, FT::text},
    {"account", 57, 32, FT::text},
    // The record's table also names a carried byte at 92, which is the last byte of this
    // four-byte field (89 + 4 = 93, the record's size); the field keeps all four.
    {"extra", 89, 4, FT::text}}};

const Layout PositionHead{"CZorqInvestorPositionField", 64, {
    {"code", 0, 32, FT::text},
    {"dir", 32, 1, FT::u8},
    {"hedge", 33, 1, FT::u8},
    {"price_mode", 34, 1, FT::u8},
    {"reserved", 35, 1, FT::u8},
    {"volume", 36, 4, FT::i32},
    {"open_value", 40, 8, FT::f64},
    {"holding_value", 48, 8, FT::f64},
    {"ref_price", 56, 8, FT::f64}}};

const Layout MaxVolume{"CZorqMaxOrderVolumeField", 40, {
    {"code", 0, 32, FT::text},
    {"dir", 32, 1, FT::u8},
    {"offset", 33, 1, FT::u8},
    {"hedge", 34, 1, FT::u8},
    {"reserved", 35, 1, FT::u8},
    {"volume", 36, 4, FT::i32}}};

// Only 88 and 112 are read by the terminal; the rest is this back end's own choice. The account
// id at 0 keeps the first 136 bytes from ever being all zero (the file-reply form).
const Layout TradingAccount{"CZorqTradingAccountField", 256, {
    {"account", 0, 16, FT::text},
    {"pre_balance", 16, 8, FT::f64},
    {"deposit", 24, 8, FT::f64},
    {"withdraw", 32, 8, FT::f64},
    {"frozen_margin", 40, 8, FT::f64},
    {"frozen_fee", 48, 8, FT::f64},
    {"margin", 56, 8, FT::f64},
    {"fee", 64, 8, FT::f64},
    {"close_profit", 72, 8, FT::f64},
    {"float_profit", 80, 8, FT::f64},
    {"available", 88, 8, FT::f64},
    {"balance", 96, 8, FT::f64},
    {"static_balance", 104, 8, FT::f64},
    {"withdrawable", 112, 8, FT::f64},
    {"trading_day", 120, 9, FT::text}}};

const Layout LoginHead{"CZorqLoginField", 32, {
    {"settlement_flag", 0, 1, FT::u8},
    {"confirmed_flag", 1, 1, FT::u8},
    {"trading_day", 2, 9, FT::text}}};

const Layout BankBalance{"CZorqBankBalanceField", 32, {
    {"bank_id", 0, 4, FT::text},
    {"second_id", 4, 5, FT::text},
    {"balance", 16, 8, FT::f64},
    {"fetchable", 24, 8, FT::f64}}};

const Layout Cfmmc{"CZorqCFMMCField", 52, {
    {"company", 0, 11, FT::text},
    {"user", 11, 13, FT::text},
    {"key_id", 24, 4, FT::i32},
    {"password", 28, 24, FT::text}}};

const Layout ContractInfo{"CContractInfo", 240, {
    {"exchange", 0, 8, FT::text},
    {"code", 8, 32, FT::text},
    {"product", 40, 32, FT::text},
    {"underlying", 72, 32, FT::text},
    {"codes", 104, 3, FT::bytes},
    {"reserved107", 107, 1, FT::u8},
    {"multiplier", 108, 4, FT::i32},
    {"ints", 112, 24, FT::bytes},
    {"tick", 136, 8, FT::f64},
    {"strike", 144, 8, FT::f64},
    {"underlying_multiple", 152, 8, FT::f64},
    {"rest", 160, 80, FT::bytes}}};

const std::vector<const Layout*>& all() {
  static const std::vector<const Layout*> v{&Order, &Instrument, &Trade, &ExecOrder, &TransferBank, &PositionHead,
                                            &MaxVolume, &TradingAccount, &LoginHead, &BankBalance, &Cfmmc,
                                            &ContractInfo};
  return v;
}

}  // namespace zqsim::TL
