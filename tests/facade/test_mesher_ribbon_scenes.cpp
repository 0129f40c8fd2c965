#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <openorvane/basic/exception.hpp>
#include <openorvane/basic/logger.hpp>

#include <facade/mesher.hpp>
#include <facade/orvane_tamsel_library.hpp>

#include <tests/support/brep_modifier_checks.hpp>
#include <tests/support/ribbon_scenes.hpp>

// Conformal geological scenes whose surfaces come much closer than the
// target edge length (a narrow fault ribbon between two cut-off lines, a
// grazing fault, a thin lens): the mesher must return them without any
// crossing, or refuse them with a message naming the surfaces.

namespace
{
    using orvane::test::GeologicalScene;

    /// Meshes the scene; on success the output must hold no crossing,
    /// duplicated or collapsed triangle; a refusal must name surfaces.
    void expect_no_crossing_returned( const GeologicalScene& scene )
    {
        SCOPED_TRACE( scene.name );
        ASSERT_EQ(
            orvane::test::surface_defects( orvane::test::scene_meshes( scene ) ).total(), 0 );
        orvane_tamsel::Mesher mesher{ scene.box };
        for( const auto& surface : scene.surfaces )
        {
            mesher.add_surface( *surface );
        }
        try
        {
            const auto [model, mapping] =
                mesher.build_and_mesh( orvane_tamsel::MesherOptions{ scene.metric } );
            const auto defects = orvane::test::surface_defects( model );
            EXPECT_EQ( defects.nb_crossing_pairs, 0 );
            EXPECT_EQ( defects.nb_duplicated_triangles, 0 );
            EXPECT_EQ( defects.nb_collapsed_triangles, 0 );
            EXPECT_TRUE( orvane::test::is_conformal_brep( model ) );
        }
        catch( const orvane::OpenOrvaneException& error )
        {
            const std::string message = error.what();
            EXPECT_NE( message.find( "Surface " ), std::string::npos ) << message;
            ADD_FAILURE() << "refused: " << message;
        }
    }

    class MesherRibbonScenesTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            orvane_tamsel::OrvaneTamselLibrary::initialize();
        }
    };

    TEST_F( MesherRibbonScenesTest, NarrowFaultRibbonsBetweenCutOffLines )
    {
#ifdef ORVANE_SANITIZED
        // One width keeps sanitizer builds quick.
        const std::vector< double > ribbons{ 1.5 };
#else
        const std::vector< double > ribbons{ 0.7, 1.5, 2. };
#endif
        for( const auto ribbon : ribbons )
        {
            expect_no_crossing_returned( orvane::test::narrow_ribbon_scene( 461., ribbon ) );
        }
    }

    TEST_F( MesherRibbonScenesTest, FaultsGrazingAHorizon )
    {
        for( const auto angle : { 1., 3., 10. } )
        {
            expect_no_crossing_returned( orvane::test::grazing_contact_scene( 389., angle ) );
        }
    }

    TEST_F( MesherRibbonScenesTest, ThinLensBetweenErosionAndHorizon )
    {
        expect_no_crossing_returned( orvane::test::thin_lens_scene( 389., 1.4 ) );
    }
} // namespace
