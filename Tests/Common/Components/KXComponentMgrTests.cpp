#include "Common/Components/KXComponentMgr.h"
#include "Tests/Support/TestSupport.h"

#include <QStandardPaths>

TEST(ComponentMgr, FilmGrainsLieInTheCommonFolderAndNamesStayInside)
{
    const __KXProduct* product = KXProductGetProduct(kKXProductPriskLayers);
    KXQtPath grain;
    ASSERT_OK(KXComponentMgr::instance()->createFilePath(product, true, kKXProductSupportFilmGrain, nullptr,
                                                         CFSTR("fine.png"), false, grain));
    EXPECT_TRUE(grain.endsWith("/KX/Common/FilmGrains/fine.png")) << qPrintable(grain.path());

    KXQtPath texture;
    ASSERT_OK(KXComponentMgr::instance()->createFilePath(product, true, kKXProductSupportTextures, CFSTR("Paper"),
                                                         CFSTR("a.jpg"), false, texture));
    EXPECT_TRUE(texture.endsWith("/Content/Textures/Paper/a.jpg")) << qPrintable(texture.path());

    for (CFStringRef name : {CFSTR("../x.png"), CFSTR(".."), CFSTR("a/b.png")}) {
        KXQtPath escaped;
        EXPECT_EQ(KXComponentMgr::instance()->createFilePath(product, true, kKXProductSupportFilmGrain, nullptr, name,
                                                             false, escaped),
                  kKXErrBadPath);
        EXPECT_TRUE(escaped.isEmpty());
    }
}

TEST(ComponentMgr, NamesTheFoldersOfAssetTypes)
{
    EXPECT_EQ(KXComponentMgr::getAssetsName(kKXComponentAssetTypeFilmGrain), "FilmGrains");
    EXPECT_EQ(KXComponentMgr::getAssetsName(kKXComponentAssetTypeLut), "ColorTables");
    EXPECT_EQ(KXComponentMgr::getAssetsName(kKXComponentAssetTypeAIModel), "");
}
