/*
 * Builds test scenes of horizon and fault surfaces and measures the meshes that a modeler makes
 * from them. FaultedHorizon turns a FaultedHorizonLayout, given in units of the metric, into one
 * horizon piece per fault block plus one sheet per fault; every sheet comes from grid_surface, and
 * all of them share the same y rows and the same fault_point function, so the pieces and faults
 * meet at identical vertices. The fixed scenes and the seeded ribbon family only fill a layout or
 * build grids directly. measure gathers edge-length, radius-ratio and angle figures per triangle,
 * and surface_defects merges meshes to count collapsed, duplicated and crossing triangles.
 */
#include <tests/support/ribbon_scenes.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <numbers>
#include <random>

#include <absl/container/flat_hash_set.h>

#include <openorvane/inspector/triangulated_surface_intersections.hpp>
#include <openorvane/mesh/surface_mesh_merger.hpp>
#include <openorvane/mesh/triangulated_surface_builder.hpp>
#include <tests/support/surface_fixtures.hpp>

namespace orvane
{
    namespace test
    {
        namespace
        {
            constexpr double PI = std::numbers::pi;

            /// A structured grid of points, row after row, triangulated cell
            /// by cell.
            std::unique_ptr< TriangulatedSurface< 3 > > grid_surface(
                const std::vector< std::vector< Point< 3 > > >& rows )
            {
                // Points are stored row-major, so point (r, c) has index r * nb_columns + c. Every
                // row must hold as many points as the first, and there must be at least one row.
                std::vector< Point< 3 > > points;
                std::vector< std::array< index_t, 3 > > triangles;
                const auto nb_columns = static_cast< index_t >( rows.front().size() );
                for( const auto& row : rows )
                {
                    points.insert( points.end(), row.begin(), row.end() );
                }
                for( index_t r = 0; r + 1 < rows.size(); r++ )
                {
                    for( index_t c = 0; c + 1 < nb_columns; c++ )
                    {
                        // a and b are neighbours on row r, and d and e are the points below them
                        // on row r + 1. Even cells split along a-e and odd cells along b-d, so the
                        // diagonals form a checkerboard.
                        const index_t a = r * nb_columns + c;
                        const index_t b = a + 1;
                        const index_t d = a + nb_columns;
                        const index_t e = d + 1;
                        // Alternate diagonals so that no direction is favoured.
                        if( ( r + c ) % 2 == 0 )
                        {
                            triangles.push_back( { a, b, e } );
                            triangles.push_back( { a, e, d } );
                        }
                        else
                        {
                            triangles.push_back( { a, b, d } );
                            triangles.push_back( { b, e, d } );
                        }
                    }
                }
                return create_triangulated_surface< 3 >( points, triangles );
            }

            // The 1e-9 tolerance stops rounding noise from adding a cell: length 1.0 with step
            // 0.25 gives 4 cells, not 5, while 1.1 gives ceil(4.4) = 5. Zero or negative lengths
            // still give one cell.
            index_t nb_cells( double length, double step )
            {
                return std::max< index_t >(
                    1, static_cast< index_t >( std::ceil( length / step - 1e-9 ) ) );
            }

            // Holds only a reference to the layout, so the layout must outlive the object;
            // faulted_horizon builds it and uses it within one expression.
            class FaultedHorizon
            {
            public:
                explicit FaultedHorizon( const FaultedHorizonLayout& layout ) : layout_( layout )
                {
                    // Block 0 keeps the base height, and each fault lowers every later block by
                    // its throw, so with throws 0.1 and 0.3 at metric 1 the offsets are 0, -0.1,
                    // -0.4.
                    offsets_.push_back( 0 );
                    for( const auto& fault : layout_.faults )
                    {
                        offsets_.push_back( offsets_.back() - fault.throw_ * layout_.metric );
                    }
                    // The y rows run evenly from 0 to depth * metric and are shared by every
                    // horizon piece and fault, so their vertices line up along y.
                    const auto step = layout_.metric / layout_.resolution;
                    const auto depth = layout_.depth * layout_.metric;
                    const auto nb_rows = nb_cells( depth, step );
                    for( index_t i = 0; i <= nb_rows; i++ )
                    {
                        ys_.push_back( depth * i / nb_rows );
                    }
                }

                GeologicalScene build() const
                {
                    GeologicalScene scene;
                    scene.metric = layout_.metric;
                    const auto nb_faults = static_cast< index_t >( layout_.faults.size() );
                    // The horizon pieces come first in the scene, one per block (nb_faults + 1),
                    // followed by the faults in layout order.
                    for( index_t block = 0; block <= nb_faults; block++ )
                    {
                        scene.surfaces.push_back( horizon_piece( block ) );
                    }
                    for( index_t fault = 0; fault < nb_faults; fault++ )
                    {
                        scene.surfaces.push_back( fault_surface( fault ) );
                    }
                    for( const auto& surface : scene.surfaces )
                    {
                        for( index_t v = 0; v < surface->nb_vertices(); v++ )
                        {
                            scene.box.add_point( surface->point( v ) );
                        }
                    }
                    // Room around the surfaces for the modeler.
                    const auto margin = Vector< 3 >{ { 1, 1, 1 } } * layout_.metric;
                    // Grows the box by one metric on every side, beyond the tightest box holding
                    // all vertices.
                    scene.box.add_point( scene.box.min() - margin );
                    scene.box.add_point( scene.box.max() + margin );
                    return scene;
                }

            private:
                // A sine along y with amplitude amplitude * metric and wavelength length * metric;
                // it has no x term, so each horizon piece is flat across x.
                double base( double y ) const
                {
                    return layout_.amplitude * layout_.metric
                           * std::sin( 2 * PI * y / ( layout_.length * layout_.metric )
                                       + layout_.phase );
                }

                // The cotangent of the dip, which is the horizontal shift per unit of height. It
                // is near 0 for a vertical fault and negative above 90 degrees, where the fault
                // leans the other way.
                double inverse_tangent( index_t fault ) const
                {
                    return 1. / std::tan( layout_.faults[fault].dip_degrees * PI / 180. );
                }

                /// The height of block `block`'s horizon piece at y.
                double block_height( index_t block, double y ) const
                {
                    return base( y ) + offsets_[block];
                }

                Point< 3 > fault_point( index_t fault, double y, double t ) const
                {
                    const auto& shape = layout_.faults[fault];
                    const auto wave = shape.wave_amplitude
                                      * std::sin( 2 * PI * y / ( shape.wave_length * layout_.metric )
                                                  + shape.wave_phase );
                    // At height t equal to the height of block `fault` (the block on the fault's
                    // low-x side), the shift term is zero and x is the wavy trace itself. The next
                    // block sits lower by the throw, so it meets the fault at a point shifted by
                    // throw * metric * cot(dip).
                    const auto x = ( shape.position + wave ) * layout_.metric
                                   + ( t - block_height( fault, y ) ) * inverse_tangent( fault );
                    return Point< 3 >{ { x, y, t } };
                }

                /// The height of the fault's extent beyond its cut-off lines.
                double fault_reach( index_t fault ) const
                {
                    const auto tangent =
                        std::abs( std::tan( layout_.faults[fault].dip_degrees * PI / 180. ) );
                    // Because reach ≤ 1.2 * |tan| * metric, the horizontal extent reach * |cot| is
                    // at most 1.2 metric. For dip 70 degrees, tan ≈ 2.75, so the reach is capped
                    // at 0.8 metric; for dip 10 degrees, the reach is about 0.21 metric.
                    return std::min( 0.8, 1.2 * tangent ) * layout_.metric;
                }

                std::unique_ptr< TriangulatedSurface< 3 > > horizon_piece( index_t block ) const
                {
                    const auto nb_faults = static_cast< index_t >( layout_.faults.size() );
                    const auto width = layout_.width * layout_.metric;
                    // Block 0 starts at x = 0 and the last block ends at the layout width. Any
                    // other boundary is where the neighbouring fault meets this block's own
                    // height, computed with the same fault_point arguments that fault_surface uses
                    // for its cut-off rows.
                    const auto start = [&]( double y ) {
                        return block == 0 ? 0.
                                          : fault_point( block - 1, y, block_height( block, y ) )
                                                .value( 0 );
                    };
                    const auto end = [&]( double y ) {
                        return block == nb_faults
                                   ? width
                                   : fault_point( block, y, block_height( block, y ) ).value( 0 );
                    };
                    // The column count is fixed for the whole piece and taken from its span at
                    // mid-depth, so the grid stays structured even where the fault's wave widens
                    // or narrows the block.
                    const auto mean_span = end( ys_.back() / 2 ) - start( ys_.back() / 2 );
                    const auto nb_columns =
                        nb_cells( mean_span, layout_.metric / layout_.resolution );
                    std::vector< std::vector< Point< 3 > > > rows;
                    for( const auto y : ys_ )
                    {
                        auto& row = rows.emplace_back();
                        const auto z = block_height( block, y );
                        const auto x0 = start( y );
                        const auto x1 = end( y );
                        // Without the special cases, x0 + (x1 - x0) * n / n could round away from
                        // x1, and the horizon would no longer share the fault's vertex bit for
                        // bit.
                        for( index_t c = 0; c <= nb_columns; c++ )
                        {
                            // The end columns are the faults' own points.
                            const auto x = c == 0             ? x0
                                           : c == nb_columns ? x1
                                                             : x0 + ( x1 - x0 ) * c / nb_columns;
                            row.push_back( Point< 3 >{ { x, y, z } } );
                        }
                    }
                    return grid_surface( rows );
                }

                std::unique_ptr< TriangulatedSurface< 3 > > fault_surface( index_t fault ) const
                {
                    const auto reach = fault_reach( fault );
                    // slant is the length, measured along the fault, of one reach of height, and
                    // it sets how many grid steps cover each extension.
                    const auto slant = std::hypot( reach, reach * inverse_tangent( fault ) );
                    const auto nb_steps = nb_cells( slant, layout_.metric / layout_.resolution );
                    std::vector< std::vector< Point< 3 > > > columns;
                    for( const auto y : ys_ )
                    {
                        const auto upper = block_height( fault, y );
                        const auto lower = block_height( fault + 1, y );
                        std::vector< double > heights;
                        // Heights run upward from lower - reach to lower (the cut-off of block
                        // fault + 1), then to upper (the cut-off of block fault), then up to upper
                        // + reach. The band between the two cut-offs is a single cell, the ribbon
                        // whose width is the throw.
                        for( index_t s = nb_steps; s > 0; s-- )
                        {
                            heights.push_back( lower - reach * s / nb_steps );
                        }
                        heights.push_back( lower );
                        // With zero throw the two cut-offs coincide, and pushing both would
                        // produce zero-area triangles.
                        if( upper != lower )
                        {
                            heights.push_back( upper );
                        }
                        for( index_t s = 1; s <= nb_steps; s++ )
                        {
                            heights.push_back( upper + reach * s / nb_steps );
                        }
                        auto& column = columns.emplace_back();
                        for( const auto t : heights )
                        {
                            column.push_back( fault_point( fault, y, t ) );
                        }
                    }
                    // Rows along the fault's strike.
                    std::vector< std::vector< Point< 3 > > > rows( columns.front().size() );
                    // Transposes the per-y columns into rows of equal height index. Every column
                    // must have the same length for rows[r] to stay aligned across y.
                    for( const auto& column : columns )
                    {
                        for( index_t r = 0; r < column.size(); r++ )
                        {
                            rows[r].push_back( column[r] );
                        }
                    }
                    return grid_surface( rows );
                }

                // Offsets are indexed by block and hold the cumulative throws, in absolute units.
                const FaultedHorizonLayout& layout_;
                std::vector< double > offsets_;
                // These are the y coordinates of every grid row, shared across all surfaces.
                std::vector< double > ys_;
            };
        } // namespace

        // Deterministic for a given layout, since the construction uses no random input.
        GeologicalScene faulted_horizon( const FaultedHorizonLayout& layout )
        {
            return FaultedHorizon{ layout }.build();
        }

        GeologicalScene narrow_ribbon_scene( double metric, double ribbon )
        {
            FaultedHorizonLayout layout;
            layout.metric = metric;
            layout.width = 4;
            layout.depth = 1.5;
            layout.amplitude = 0.04;
            layout.length = 0.7;
            layout.resolution = 6;
            FaultLayout fault;
            fault.position = 2;
            fault.dip_degrees = 70;
            // The throw is in metric units, so the gap between cut-offs equals `ribbon` in
            // absolute units: metric 0.1 with ribbon 0.001 gives throw_ 0.01.
            fault.throw_ = ribbon / metric;
            fault.wave_amplitude = 0.05;
            fault.wave_length = 0.9;
            layout.faults.push_back( fault );
            auto scene = faulted_horizon( layout );
            scene.name = "narrow ribbon";
            return scene;
        }

        GeologicalScene grazing_contact_scene( double metric, double angle_degrees )
        {
            FaultedHorizonLayout layout;
            layout.metric = metric;
            layout.width = 5;
            layout.depth = 2;
            layout.amplitude = 0.05;
            layout.length = 1.3;
            layout.phase = 0.4;
            layout.resolution = 6;
            FaultLayout fault;
            fault.position = 2.5;
            fault.dip_degrees = angle_degrees;
            // The horizontal distance between the two cut-off lines is throw * metric * cot(angle)
            // = 0.2 metric, whatever the angle. At 5 degrees, throw_ ≈ 0.0175.
            fault.throw_ = 0.2 * std::tan( angle_degrees * PI / 180. );
            fault.wave_amplitude = 0.1;
            fault.wave_length = 1.7;
            layout.faults.push_back( fault );
            auto scene = faulted_horizon( layout );
            scene.name = "grazing contact";
            return scene;
        }

        GeologicalScene thin_lens_scene( double metric, double thickness )
        {
            GeologicalScene scene;
            scene.name = "thin lens";
            scene.metric = metric;
            // Builds two grids directly, without a layout: a horizon and an erosion surface
            // sampled on the same xs and y rows.
            const auto step = metric / 4;
            const auto width = 4 * metric;
            const auto depth = 2 * metric;
            const auto lens_start = 1.7 * metric;
            const double lens_width = 50;
            const auto lens_end = lens_start + lens_width;
            std::vector< double > xs;
            // Left columns stop short of lens_start, which becomes the first lens column. The
            // right loop includes its last point, so xs ends exactly at the scene width.
            const auto nb_left = nb_cells( lens_start, step );
            for( index_t c = 0; c < nb_left; c++ )
            {
                xs.push_back( lens_start * c / nb_left );
            }
            const index_t nb_lens = 6;
            for( index_t c = 0; c < nb_lens; c++ )
            {
                xs.push_back( lens_start + lens_width * c / nb_lens );
            }
            const auto nb_right = nb_cells( width - lens_end, step );
            for( index_t c = 0; c <= nb_right; c++ )
            {
                xs.push_back( lens_end + ( width - lens_end ) * c / nb_right );
            }
            const auto base = [&]( double y ) {
                return 0.05 * metric * std::sin( 2 * PI * y / ( 1.1 * metric ) );
            };
            // Erosion is 0 at both lens edges. Outside the lens it rises 0.05 per unit of
            // distance, so the erosion surface lies above the horizon; inside, it sags below by up
            // to `thickness` at mid-lens. The two surfaces therefore touch along two lines and
            // enclose a lens between them.
            const auto erosion = [&]( double x ) {
                if( x <= lens_start )
                {
                    return 0.05 * ( lens_start - x );
                }
                if( x >= lens_end )
                {
                    return 0.05 * ( x - lens_end );
                }
                return -thickness * std::sin( PI * ( x - lens_start ) / lens_width );
            };
            const auto nb_rows = nb_cells( depth, step );
            std::vector< std::vector< Point< 3 > > > horizon_rows;
            std::vector< std::vector< Point< 3 > > > erosion_rows;
            for( index_t r = 0; r <= nb_rows; r++ )
            {
                const auto y = depth * r / nb_rows;
                auto& horizon_row = horizon_rows.emplace_back();
                auto& erosion_row = erosion_rows.emplace_back();
                for( const auto x : xs )
                {
                    horizon_row.push_back( Point< 3 >{ { x, y, base( y ) } } );
                    erosion_row.push_back( Point< 3 >{ { x, y, base( y ) + erosion( x ) } } );
                }
            }
            scene.surfaces.push_back( grid_surface( horizon_rows ) );
            scene.surfaces.push_back( grid_surface( erosion_rows ) );
            // The box is fixed rather than fitted to the points: it spans one metric beyond the
            // grid in x and y, and ±metric in z.
            scene.box.add_point( Point< 3 >{ { -metric, -metric, -metric } } );
            scene.box.add_point( Point< 3 >{ { width + metric, depth + metric, metric } } );
            return scene;
        }

        GeologicalScene ribbon_family_scene( std::uint32_t seed, double metric )
        {
            // Every engine() call below consumes output in a fixed order, so adding, removing or
            // reordering draws changes the scene of every seed.
            std::mt19937 engine{ seed };
            // Own mapping of the engine's output, the same with every
            // standard library.
            const auto uniform = [&engine]( double low, double high ) {
                // Divides the 32-bit output by 2^32, which gives values in [low, high).
                return low + ( high - low ) * ( static_cast< double >( engine() ) / 4294967296. );
            };
            FaultedHorizonLayout layout;
            layout.metric = metric;
            // There are 1 to 3 faults. The width of 4 metrics per block puts fault f near 4(f + 1)
            // metrics, give or take 0.5.
            const auto nb_faults = 1 + static_cast< index_t >( engine() % 3 );
            layout.width = 4. * ( nb_faults + 1 );
            layout.depth = uniform( 1.5, 4 );
            // Gentle relief, as on mapped horizons: wavelengths of several L.
            layout.amplitude = uniform( 0., 0.1 );
            layout.length = uniform( 3, 8 );
            layout.phase = uniform( 0, 2 * PI );
            layout.resolution = uniform( 3, 6 );
            for( index_t f = 0; f < nb_faults; f++ )
            {
                FaultLayout fault;
                fault.position = 4. * ( f + 1 ) + uniform( -0.5, 0.5 );
                // About one fault in three is grazing (dip 1 to 10 degrees). Half of the faults
                // are mirrored to 180 - dip so that they lean the other way.
                const bool grazing = engine() % 3 == 0;
                const auto dip = grazing ? uniform( 1, 10 ) : uniform( 45, 90 );
                fault.dip_degrees = engine() % 2 == 0 ? dip : 180 - dip;
                const auto tangent = std::abs( std::tan( dip * PI / 180. ) );
                // Log-uniform between 0.002 and 2, so small and large throws are equally likely
                // per decade.
                fault.throw_ = std::exp( uniform( std::log( 0.002 ), std::log( 2. ) ) );
                // Keeps the fault within 1.6 L of its position.
                fault.throw_ = std::min( fault.throw_, 1.6 * tangent - std::min( 0.8, 1.2 * tangent ) );
                // For example, at dip 5 degrees (tan ≈ 0.0875) the throw ends up in [0.000175,
                // 0.035]. The lower bound keeps the cut-offs at least 0.002 metric apart
                // horizontally.
                fault.throw_ = std::max( fault.throw_, 0.002 * tangent );
                fault.wave_amplitude = uniform( 0, 0.3 );
                fault.wave_length = uniform( 3, 8 );
                fault.wave_phase = uniform( 0, 2 * PI );
                layout.faults.push_back( fault );
            }
            auto scene = faulted_horizon( layout );
            scene.name = "ribbon family seed " + std::to_string( seed );
            return scene;
        }

        // The pointers do not own the meshes and stay valid only while the scene's surfaces live.
        std::vector< const SurfaceMesh< 3 >* > scene_meshes( const GeologicalScene& scene )
        {
            std::vector< const SurfaceMesh< 3 >* > meshes;
            for( const auto& surface : scene.surfaces )
            {
                meshes.push_back( surface.get() );
            }
            return meshes;
        }

        // Counts and sums add up and minima take the smaller value, so the results of several
        // models or surfaces can be combined in any order.
        void SurfaceQuality::add( const SurfaceQuality& other )
        {
            nb_triangles += other.nb_triangles;
            radius_ratio_sum += other.radius_ratio_sum;
            nb_edges += other.nb_edges;
            nb_edges_in_range += other.nb_edges_in_range;
            min_angle = std::min( min_angle, other.min_angle );
            nb_edges_in_field_range += other.nb_edges_in_field_range;
            nb_line_triangles += other.nb_line_triangles;
            line_radius_ratio_sum += other.line_radius_ratio_sum;
            min_angle_off_lines = std::min( min_angle_off_lines, other.min_angle_off_lines );
        }

        namespace
        {
            // The length must lie within a factor √2 of the target: a target of 0.1 accepts
            // lengths from about 0.0707 to 0.1414.
            bool in_range( double length, double target )
            {
                return length >= target / std::numbers::sqrt2
                       && length <= target * std::numbers::sqrt2;
            }

            /// Whether the surface vertex is also a vertex of some line.
            bool on_line( const BRep& model, const ComponentMeshVertex& vertex )
            {
                // A vertex with no unique vertex (NO_ID) counts as off every line.
                const auto unique = model.unique_vertex( vertex );
                return unique != NO_ID
                       && model.has_component_mesh_vertices(
                           unique, Line< 3 >::component_type_static() );
            }

            /// The figures, edges also measured against target( middle )
            /// when it is given.
            SurfaceQuality measure( const BRep& model,
                double metric,
                const std::function< double( const Point< 3 >& ) >& target )
            {
                SurfaceQuality quality;
                for( const auto& surface : model.surfaces() )
                {
                    const auto& mesh = surface.mesh();
                    // Line membership is computed once per vertex, rather than once per triangle
                    // corner.
                    std::vector< bool > line_vertex( mesh.nb_vertices() );
                    for( index_t v = 0; v < mesh.nb_vertices(); v++ )
                    {
                        line_vertex[v] = on_line( model, { surface.component_id(), v } );
                    }
                    for( index_t p = 0; p < mesh.nb_polygons(); p++ )
                    {
                        const auto vertices = mesh.polygon_vertices( p );
                        std::array< double, 3 > lengths;
                        for( const index_t e : { 0, 1, 2 } )
                        {
                            const auto& from = mesh.point( vertices[e] );
                            const auto& to = mesh.point( vertices[( e + 1 ) % 3] );
                            const auto edge = to - from;
                            lengths[e] = std::sqrt( edge.value( 0 ) * edge.value( 0 )
                                                    + edge.value( 1 ) * edge.value( 1 )
                                                    + edge.value( 2 ) * edge.value( 2 ) );
                            quality.nb_edges++;
                            const auto constant = in_range( lengths[e], metric );
                            quality.nb_edges_in_range += constant ? 1 : 0;
                            // With no target, the graded test reuses the constant one, so
                            // nb_edges_in_field_range then equals nb_edges_in_range.
                            const auto graded = target
                                                    ? in_range( lengths[e],
                                                          target( ( from + to ) / 2. ) )
                                                    : constant;
                            quality.nb_edges_in_field_range += graded ? 1 : 0;
                        }
                        // Heron's formula for the area, then r = 2 area /
                        // perimeter and R = abc / (4 area).
                        const auto half = ( lengths[0] + lengths[1] + lengths[2] ) / 2;
                        // The max with 0 keeps the square root defined when rounding turns Heron's
                        // product slightly negative on nearly flat triangles.
                        const auto area = std::sqrt( std::max( 0.,
                            half * ( half - lengths[0] ) * ( half - lengths[1] )
                                * ( half - lengths[2] ) ) );
                        const auto product = lengths[0] * lengths[1] * lengths[2];
                        // 16 area² / (perimeter * abc) equals 2r / R. An equilateral triangle with
                        // side 1 gives 16 * 3/16 / (3 * 1) = 1, and a degenerate triangle gives 0.
                        const auto ratio =
                            product > 0 ? 16 * area * area / ( 2 * half * product ) : 0.;
                        quality.radius_ratio_sum += ratio;
                        double smallest{ 180 };
                        for( const index_t v : { 0, 1, 2 } )
                        {
                            const auto a = lengths[v];
                            const auto b = lengths[( v + 2 ) % 3];
                            const auto opposite = lengths[( v + 1 ) % 3];
                            // This is the law of cosines at corner v, between edge v and the edge
                            // ending at v. The clamp keeps acos within its domain under rounding,
                            // and a zero-length side yields an angle of 0.
                            const auto cosine =
                                a * b > 0 ? std::clamp(
                                    ( a * a + b * b - opposite * opposite ) / ( 2 * a * b ),
                                    -1., 1. )
                                          : 1.;
                            smallest = std::min( smallest, std::acos( cosine ) * 180 / PI );
                        }
                        quality.min_angle = std::min( quality.min_angle, smallest );
                        // A triangle with any corner on a line counts toward the line figures, and
                        // only triangles away from lines can lower min_angle_off_lines; min_angle
                        // covers all triangles.
                        if( line_vertex[vertices[0]] || line_vertex[vertices[1]]
                            || line_vertex[vertices[2]] )
                        {
                            quality.nb_line_triangles++;
                            quality.line_radius_ratio_sum += ratio;
                        }
                        else
                        {
                            quality.min_angle_off_lines =
                                std::min( quality.min_angle_off_lines, smallest );
                        }
                        quality.nb_triangles++;
                    }
                }
                return quality;
            }
        } // namespace

        SurfaceQuality surface_quality( const BRep& model, double metric )
        {
            // An empty target makes the field figures repeat the constant ones.
            return measure( model, metric, {} );
        }

        SurfaceQuality surface_quality(
            const BRep& model, double metric, const Metric< 3 >& field )
        {
            // Each edge is checked against the field's metric at the edge's midpoint.
            return measure( model, metric,
                [&field]( const Point< 3 >& point ) { return field.point_metric( point ); } );
        }

        SurfaceDefects surface_defects( const BRep& model )
        {
            std::vector< const SurfaceMesh< 3 >* > meshes;
            for( const auto& surface : model.surfaces() )
            {
                meshes.push_back( &surface.mesh() );
            }
            return surface_defects( meshes );
        }

        SurfaceDefects surface_defects( const std::vector< const SurfaceMesh< 3 >* >& meshes )
        {
            SurfaceDefects defects;
            // With no meshes, every count stays at its default.
            if( meshes.empty() )
            {
                return defects;
            }
            // 1e-6 is the tolerance the merger is given for matching vertices across the meshes.
            const detail::SurfaceMeshMerger< 3 > merger{ meshes, 1e-6 };
            for( index_t m = 0; m < meshes.size(); m++ )
            {
                for( index_t p = 0; p < meshes[m]->nb_polygons(); p++ )
                {
                    // Counts input triangles that the merger maps to no merged polygon.
                    defects.nb_collapsed_triangles +=
                        merger.polygon_in_merged( m, p ) == NO_ID ? 1 : 0;
                }
            }
            for( index_t p = 0; p < merger.nb_merged_polygons(); p++ )
            {
                // A merged polygon with several origins counts once, however many copies it has.
                defects.nb_duplicated_triangles += merger.polygon_origins( p ).size() > 1 ? 1 : 0;
            }
            const auto merged = merger.merge();
            const TriangulatedSurfaceIntersections< 3 > finder{ *merged };
            // Intersections are searched for on the merged surface, so the count is the number of
            // entries the finder reports as intersecting elements.
            defects.nb_crossing_pairs =
                static_cast< index_t >( finder.intersecting_elements().size() );
            return defects;
        }
    } // namespace test
} // namespace orvane
