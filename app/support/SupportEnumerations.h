#pragma once

// Which screen the contact-support window shows.
enum class SupportViewState { contactSupport = 0, incidentInfo = 1 };

// The road chosen on the start screen.
enum class SupportOption { contactSupport = 0, collectLogs = 1 };

// The ticket action chosen on the contact road of the incident form.
enum class ContactSupportOption { updateTicket = 0, newTicket = 1 };
