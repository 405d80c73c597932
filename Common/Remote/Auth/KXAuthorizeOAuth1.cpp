#include "Common/Remote/Auth/KXAuthorizeOAuth1.h"

bool KXAuthorizeOAuth1::acquireAccess()
{
    if (hasAccess())
        return !mEmail.isEmpty() || accountInfo();

    QString token;
    QString secret;
    if (!accessToken(token, secret))
        return false;
    // The request token and any verifier of it are spent: a new consent needs a new token.
    mIdToken.clear();
    mRequestTokenSecret.clear();
    setAccessToken(token, secret, 0);
    return accountInfo();
}

void KXAuthorizeOAuth1::ensureRequestToken()
{
    if (mIdToken.isEmpty())
        requestToken(mIdToken, mRequestTokenSecret);
}
