/*
 * Gives the two abstract browser interfaces their defaulted virtual destructors.
 */
#include "browser-panel.hpp"

QCefCookieManager::~QCefCookieManager() = default;

QCef::~QCef() = default;
