# Media-buffer parsers: Annex B/AVCC conversions, codec records, captions, dates.
qrv_add_fuzzer(fuzz_annexb fuzz_annexb.cpp)
qrv_add_fuzzer(fuzz_codec_records fuzz_codec_records.cpp)
qrv_add_fuzzer(fuzz_internet_date fuzz_internet_date.cpp)
qrv_add_fuzzer(fuzz_vanc fuzz_vanc.cpp)
