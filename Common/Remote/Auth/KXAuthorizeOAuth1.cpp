#include "Common/Remote/Auth/KXAuthorizeOAuth1.h"

bool KXAuthorizeOAuth1::acquireAccess()
{
    QString token;
    QString secret;
    return acquireAccessInto(token, secret);
}

bool KXAuthorizeOAuth1::acquireAccessInto(QString& token, QString& tokenSecret)
{
    if (hasAccess())
        return !mEmail.isEmpty() || accountInfo();

    if (!accessToken(token, tokenSecret))
        return false;
    // The request token and any verifier of it are spent: a new consent needs a new token.
    mIdToken.clear();
    mRequestTokenSecret.clear();
    setAccessToken(token, tokenSecret, 0);
    return accountInfo();
}

void KXAuthorizeOAuth1::ensureRequestToken()
{
    if (mIdToken.isEmpty())
        requestToken(mIdToken, mRequestTokenSecret);
}
