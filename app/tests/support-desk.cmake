# Support-desk client against the loopback fake desk (both answer shapes), and its text rules.
qrv_add_gtest(NAME support_desk_test
  SOURCES ShellTestMain.cpp ZendeskUsersTest.cpp ZendeskListingTest.cpp ZendeskTicketsTest.cpp
          ZendeskUtilitiesTest.cpp
  LIBS qrv_desk_recorder qrv_fake_desk Qt6::Test
  LABELS support-desk
  ENV "http_proxy=;https_proxy=;HTTP_PROXY=;HTTPS_PROXY=;all_proxy=;ALL_PROXY=;no_proxy=;NO_PROXY="
  TIMEOUT 300)
